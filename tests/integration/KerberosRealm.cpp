#include "KerberosRealm.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include "Fixture.h"
#include "GRef.h"

namespace cobalune::fixture {

namespace fs = std::filesystem;

namespace {

// The account apache's workers take when started as root (Debian's, from base-passwd).
constexpr char kWebUser[] = "www-data";
constexpr uint16_t kWebPort = 80;
constexpr uint16_t kKdcPort = 88;

const char kHosts[] =
    "127.0.0.1 localhost\n"
    "::1 localhost\n"
    "127.0.0.1 www.cobalune.com sso.office.test\n";

const char kLoginPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Cobalune 登录</title></head>"
    "<body><p>signed in</p></body></html>\n";

// No DNS at all: the KDC by address, service names as the address gives them.
const char kKrb5Conf[] = R"([libdefaults]
 default_realm = COBALUNE.TEST
 dns_lookup_kdc = false
 dns_lookup_realm = false
 dns_canonicalize_hostname = false
 rdns = false
[realms]
 COBALUNE.TEST =
 {
  kdc = 127.0.0.1
 }
)";

const char kKdcConf[] = R"([kdcdefaults]
 kdc_ports = 88
 kdc_tcp_ports = 88
[realms]
 COBALUNE.TEST =
 {
  database_name = @DIR@/kdc/principal
  key_stash_file = @DIR@/kdc/stash
  acl_file = @DIR@/kdc/kadm5.acl
 }
[logging]
 kdc = FILE:@DIR@/kdc.log
)";

// Started as root, apache's workers run as www-data: the keytab and the replay cache are theirs.
const char kWebConf[] = R"(ServerRoot @DIR@
Listen 127.0.0.1:80
LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so
LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so
LoadModule authz_user_module /usr/lib/apache2/modules/mod_authz_user.so
LoadModule authn_core_module /usr/lib/apache2/modules/mod_authn_core.so
LoadModule auth_gssapi_module /usr/lib/apache2/modules/mod_auth_gssapi.so
LoadModule alias_module /usr/lib/apache2/modules/mod_alias.so
User www-data
Group www-data
PidFile @DIR@/run/httpd.pid
DefaultRuntimeDir @DIR@/run
ErrorLog @DIR@/error.log
LogFormat "%v %u \"%r\" %>s" realm
CustomLog @DIR@/access.log realm
ServerName www.cobalune.com
DocumentRoot @DIR@/www
<Directory @DIR@/www>
  Require all granted
</Directory>
<Files "*.aspx">
  ForceType "text/html; charset=utf-8"
</Files>
<Location /ClientLogin.aspx>
  AuthType GSSAPI
  AuthName "Cobalune"
  GssapiCredStore keytab:@DIR@/http.keytab
  Require valid-user
</Location>
<Location /PasswordToo.aspx>
  AuthType GSSAPI
  AuthName "Cobalune"
  GssapiCredStore keytab:@DIR@/http.keytab
  GssapiBasicAuth On
  Require valid-user
</Location>
<VirtualHost 127.0.0.1:80>
  ServerName www.cobalune.com
  Redirect 302 /ToSignOn.aspx http://sso.office.test/ClientLogin.aspx
</VirtualHost>
<VirtualHost 127.0.0.1:80>
  ServerName sso.office.test
</VirtualHost>
)";

// The template with the realm's folder for each @DIR@.
std::string Filled(std::string_view text, const fs::path& dir) {
  constexpr std::string_view kPlace = "@DIR@";
  std::string filled;
  for (std::size_t at; (at = text.find(kPlace)) != std::string_view::npos;) {
    filled.append(text.substr(0, at)).append(dir.string());
    text.remove_prefix(at + kPlace.size());
  }
  return filled.append(text);
}

using Environment = std::map<std::string, std::string>;

// Starts a program of the set-up in the calling thread's namespaces, with these variables added;
// its output goes to a pipe, or with stderr_file set, its error output to that file.
GRef<GSubprocess> Spawn(std::initializer_list<const char*> argv, const Environment& environment,
                        const fs::path& stderr_file, std::string& failure) {
  const auto launcher = GRef<GSubprocessLauncher>::Adopt(g_subprocess_launcher_new(
      stderr_file.empty() ? static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                          G_SUBPROCESS_FLAGS_STDERR_MERGE)
                          : G_SUBPROCESS_FLAGS_NONE));
  for (const auto& [name, value] : environment)
    g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
  if (!stderr_file.empty())
    g_subprocess_launcher_set_stderr_file_path(launcher.get(), stderr_file.c_str());
  std::vector<const char*> args(argv);
  args.push_back(nullptr);
  GError* error = nullptr;
  auto process =
      GRef<GSubprocess>::Adopt(g_subprocess_launcher_spawnv(launcher.get(), args.data(), &error));
  const GErrorPtr owned(error);
  if (owned) failure = owned->message;
  return process;
}

// Runs a program of the set-up to its end; false, with its output, when it fails.
bool RunToEnd(std::initializer_list<const char*> argv, const Environment& environment,
              std::string& output) {
  const GRef<GSubprocess> process = Spawn(argv, environment, {}, output);
  if (!process) return false;
  gchar* out = nullptr;
  GError* error = nullptr;
  const bool ran =
      g_subprocess_communicate_utf8(process.get(), nullptr, nullptr, &out, nullptr, &error);
  const GCharPtr owned_out(out);
  const GErrorPtr owned_error(error);
  if (owned_out) output = owned_out.get();
  if (owned_error) output += owned_error->message;
  return ran && g_subprocess_get_if_exited(process.get()) &&
         g_subprocess_get_exit_status(process.get()) == 0;
}

bool Listens(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool GiveToWebUser(const fs::path& path) {
  const passwd* user = ::getpwnam(kWebUser);
  return user && ::chown(path.c_str(), user->pw_uid, user->pw_gid) == 0;
}

}  // namespace

bool EnterPrivateNetwork(std::string& why) {
  static std::string failure = [] {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
      return std::string("no network namespace of the test's own (unshare: ") +
             std::strerror(errno) + "; it needs root, as CI has)";
    // Mounts made from here on stay in this namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    std::string output;
    if (!RunToEnd({"ip", "link", "set", "lo", "up"}, {}, output) ||
        !RunToEnd({"ip", "addr", "add", "127.0.0.2/8", "dev", "lo"}, {}, output))
      return "cannot set up the loopback device: " + output;
    const fs::path hosts = ProcessDir() / "hosts";
    WriteFile(hosts, kHosts);
    if (::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
      return std::string("cannot bind the hosts file: ") + std::strerror(errno);
    return std::string();
  }();
  why = failure;
  return failure.empty();
}

KerberosRealm::KerberosRealm() {
  // A folder the web server's account can read: the process folder is the test user's alone.
  std::string pattern = (fs::temp_directory_path() / "cobalune-kerberos-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no folder for the realm";
    return;
  }
  dir_ = pattern;
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  WriteFiles();
  if (!Run("kdb5_util",
           {"kdb5_util", "create", "-s", "-r", kRealm, "-P", "master-key-of-the-test"}))
    return;
  const std::string web_keytab = (dir_ / "http.keytab").string();
  const std::string user_keytab = (dir_ / "alice.keytab").string();
  const std::string add_web =
      "ktadd -k " + web_keytab + " HTTP/www.cobalune.com HTTP/" + kSignOnHost;
  const std::string add_user = "ktadd -k " + user_keytab + " alice";
  const std::string sign_on = std::string("addprinc -randkey HTTP/") + kSignOnHost;
  for (const char* query : {"addprinc -randkey alice", "addprinc -randkey HTTP/www.cobalune.com",
                            sign_on.c_str(), add_web.c_str(), add_user.c_str()})
    if (!Run("kadmin.local", {"kadmin.local", "-q", query})) return;
  if (!GiveToWebUser(web_keytab) || !GiveToWebUser(dir_ / "rcache")) {
    ADD_FAILURE() << "cannot give the web server its files";
    return;
  }

  const std::string kdc_pid = (dir_ / "kdc.pid").string();
  kdc_ = Start("krb5kdc", {"krb5kdc", "-n", "-P", kdc_pid.c_str()});
  const std::string config = (dir_ / "httpd.conf").string();
  web_ = Start("apache2", {"apache2", "-f", config.c_str(), "-DFOREGROUND"});
  if (!kdc_ || !web_) return;
  ready_ = RunUntil([] { return Listens(kKdcPort) && Listens(kWebPort); });
  if (!ready_)
    ADD_FAILURE() << "the KDC or the web server does not answer: " << ReadFile(dir_ / "kdc.log")
                  << ReadFile(dir_ / "error.log");
}

KerberosRealm::~KerberosRealm() {
  for (GSubprocess* server : {web_.get(), kdc_.get()}) {
    if (!server) continue;
    g_subprocess_send_signal(server, SIGTERM);
    // The flag outlives this loop: the wait's callback may come after a forced end.
    auto* ended = new std::shared_ptr<bool>(std::make_shared<bool>(false));
    const std::shared_ptr<bool> seen = *ended;
    g_subprocess_wait_async(
        server, nullptr,
        +[](GObject*, GAsyncResult*, gpointer data) {
          const std::unique_ptr<std::shared_ptr<bool>> flag(
              static_cast<std::shared_ptr<bool>*>(data));
          **flag = true;
        },
        ended);
    if (!RunUntil([&] { return *seen; }, 20s)) {
      g_subprocess_force_exit(server);
      RunUntil([&] { return *seen; }, 5s);
    }
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

bool KerberosRealm::GetTicket() {
  const std::string keytab = (dir_ / "alice.keytab").string();
  return Run("kinit", {"kinit", "-k", "-t", keytab.c_str(), "alice"});
}

bool KerberosRealm::ChangeServerKeys() {
  const std::string change = std::string("cpw -randkey HTTP/www.cobalune.com");
  const std::string change_sign_on = std::string("cpw -randkey HTTP/") + kSignOnHost;
  return Run("kadmin.local", {"kadmin.local", "-q", change.c_str()}) &&
         Run("kadmin.local", {"kadmin.local", "-q", change_sign_on.c_str()});
}

std::map<std::string, std::string> KerberosRealm::Environment() const {
  return {
      {"KRB5_CONFIG", (dir_ / "krb5.conf").string()},
      {"KRB5_KDC_PROFILE", (dir_ / "kdc.conf").string()},
      {"KRB5CCNAME", "FILE:" + (dir_ / "ccache").string()},
      {"KRB5RCACHEDIR", (dir_ / "rcache").string()},
  };
}

std::string KerberosRealm::AccessLog() const {
  return ReadFile(dir_ / "access.log");
}

bool KerberosRealm::Run(const std::string& what, std::initializer_list<const char*> argv) {
  std::string output;
  const bool ok = RunToEnd(argv, Environment(), output);
  if (!ok) ADD_FAILURE() << what << " failed: " << output;
  return ok;
}

GRef<GSubprocess> KerberosRealm::Start(const std::string& what,
                                       std::initializer_list<const char*> argv) {
  std::string failure;
  GRef<GSubprocess> process = Spawn(argv, Environment(), dir_ / (what + ".stderr"), failure);
  if (!process) ADD_FAILURE() << "cannot start " << what << ": " << failure;
  return process;
}

void KerberosRealm::WriteFiles() {
  for (const char* folder : {"kdc", "rcache", "run", "www"}) fs::create_directories(dir_ / folder);
  WriteFile(dir_ / "krb5.conf", Filled(kKrb5Conf, dir_));
  WriteFile(dir_ / "kdc.conf", Filled(kKdcConf, dir_));
  WriteFile(dir_ / "httpd.conf", Filled(kWebConf, dir_));
  for (const char* page : {"ClientLogin.aspx", "PasswordToo.aspx"}) {
    WriteFile(dir_ / "www" / page, kLoginPage);
    fs::permissions(dir_ / "www" / page, fs::perms::others_read, fs::perm_options::add);
  }
}

}  // namespace cobalune::fixture
