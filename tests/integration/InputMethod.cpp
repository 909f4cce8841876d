#include "InputMethod.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "Fixture.h"
#include "GRef.h"

namespace cobalune::fixture {
namespace {

namespace fs = std::filesystem;

// A program of this process's own, in a process group of its own (with the programs it starts:
// the daemon starts the engine), ended with this process, also when a test crashes. out_fd and
// err_fd, when not -1, receive the program's standard output and error.
class Child {
 public:
  Child(const std::vector<std::string>& argv, int out_fd = -1, int err_fd = -1) {
    GCharPtr program(g_find_program_in_path(argv.front().c_str()));
    if (!program) throw std::runtime_error(argv.front() + " is not installed");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + argv.front());
    if (pid_ == 0) {
      // Only async-signal-safe calls here: other threads run.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      setpgid(0, 0);
      if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
      if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
      if (null >= 0) {
        if (out_fd < 0) dup2(null, STDOUT_FILENO);
        dup2(null, STDIN_FILENO);
      }
      execve(program.get(), args.data(), environ);
      _exit(127);
    }
    if (null >= 0) close(null);
  }
  ~Child() {
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// A line of the pipe's, waited for up to the limit.
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  pollfd ready{fd, POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, int(limit.count())) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// What `ibus ARGS` prints, trimmed; empty when it failed to run.
std::string Ibus(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("ibus")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  GError* error = nullptr;
  g_spawn_sync(nullptr, argv.data(), nullptr,
               GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
               &out, nullptr, nullptr, &error);
  GErrorPtr failed(error);
  GCharPtr text(out);
  return text ? g_strstrip(text.get()) : "";
}

struct InputMethodProcesses {
  std::unique_ptr<Child> bus;
  std::unique_ptr<Child> daemon;
  InputMethodKind kind = InputMethodKind::kIbus;
  GRef<GDBusConnection> connection;  // the fixture's own, to fcitx5's controller
};

InputMethodProcesses& Processes() {
  static InputMethodProcesses processes;
  return processes;
}

void StartIbus() {
  setenv("GTK_IM_MODULE", "ibus", 1);
  setenv("XMODIFIERS", "@im=ibus", 1);
  setenv("IBUS_ENABLE_SYNC_MODE", "1", 1);  // see InputMethod.h
  Processes().daemon = std::make_unique<Child>(
      std::vector<std::string>{"ibus-daemon", "--xim", "--replace", "--panel=disable",
                               "--emoji-extension=disable", "--cache=none"});

  // The daemon takes a moment to come up and to start the engine; `ibus engine` says which one
  // it has (setting it may report a failure and still work).
  const auto give_up = std::chrono::steady_clock::now() + kWaitLimit;
  while (Ibus({"engine"}) != "libpinyin") {
    if (!Processes().daemon->Running()) throw std::runtime_error("ibus-daemon ended");
    if (std::chrono::steady_clock::now() > give_up)
      throw std::runtime_error(
          "ibus did not take the libpinyin engine (is ibus-libpinyin installed?)");
    Ibus({"engine", "libpinyin"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// A call to fcitx5's controller; null when it failed.
GVariant* CallFcitx5(const char* method) {
  return g_dbus_connection_call_sync(Processes().connection.get(), "org.fcitx.Fcitx5",
                                     "/controller", "org.fcitx.Fcitx.Controller1", method, nullptr,
                                     nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr,
                                     nullptr);
}

fs::path Fcitx5Log() {
  return ProcessDir() / "fcitx5.log";
}

bool BusNameOwned(const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      Processes().connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// fcitx5's GTK 4 module says two things of its own that the tests' fatal criticals would end
// them on. Up to 5.0 (Debian 12's) it matches the program's name against its lists of programs
// to treat apart without looking whether there is one, which a process that never named itself,
// as this one, has not (the launcher names itself). Up to 5.1.6 (Debian 13's too), its candidate
// window, once deleted, leaves its handler on the field's window, which runs when that window
// goes. Only those two messages, and only from the module's own code, are let through, unprinted.
bool IsFcitx5ModulesCritical(const char* domain, GLogLevelFlags level, const char* message) {
  if (!(level & G_LOG_LEVEL_CRITICAL) || !domain || !message) return false;
  const std::string_view said(message);
  if (!(std::string_view(domain) == "GLib" &&
        said == "g_regex_match_full: assertion 'string != NULL' failed") &&
      !(std::string_view(domain) == "Gdk" &&
        said == "gdk_popup_get_parent: assertion 'GDK_IS_POPUP (popup)' failed"))
    return false;
  // The module is a few calls away: GLib's logging, the function that checked, and its caller.
  void* frames[12];
  const int count = backtrace(frames, 12);
  for (int i = 0; i < count; ++i) {
    Dl_info where{};
    if (dladdr(frames[i], &where) && where.dli_fname &&
        std::string_view(where.dli_fname).ends_with("/libim-fcitx5.so"))
      return true;
  }
  return false;
}

void PassOverFcitx5ModulesCriticals() {
  for (const char* domain : {"GLib", "Gdk"})
    g_log_set_handler(
        domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const char* domain, GLogLevelFlags level, const char* message, gpointer data) {
          if (!IsFcitx5ModulesCritical(domain, level, message))
            g_log_default_handler(domain, level, message, data);
        },
        nullptr);
  g_test_log_set_fatal_handler(
      [](const char* domain, GLogLevelFlags level, const char* message, gpointer) -> gboolean {
        return !IsFcitx5ModulesCritical(domain, level, message);
      },
      nullptr);
}

void StartFcitx5(const std::string& address) {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (!config) throw std::runtime_error("no private XDG_CONFIG_HOME");
  // One group: the US keyboard, and pinyin for when it is switched on.
  fs::create_directories(fs::path(config) / "fcitx5");
  WriteFile(fs::path(config) / "fcitx5" / "profile",
            "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
            "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
            "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
            "[GroupOrder]\n0=Default\n");
  setenv("GTK_IM_MODULE", "fcitx", 1);
  setenv("XMODIFIERS", "@im=fcitx", 1);
  PassOverFcitx5ModulesCriticals();
  // Its log, with each key it is given (key_trace), goes to the process folder.
  const int log = open(Fcitx5Log().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error("cannot write " + Fcitx5Log().string());
  Processes().daemon = std::make_unique<Child>(
      std::vector<std::string>{"fcitx5", "--disable=all",
                               "--enable=dbus,dbusfrontend,keyboard,pinyin,punctuation",
                               "--verbose=key_trace=5"},
      -1, log);
  close(log);

  GError* error = nullptr;
  Processes().connection = GRef<GDBusConnection>::Adopt(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  GErrorPtr failed(error);
  if (!Processes().connection)
    throw std::runtime_error("no connection to the session bus: " +
                             std::string(failed ? failed->message : ""));
  // GTK's module finds fcitx5 by its name and talks to its frontend's, which come up in turn.
  const auto give_up = std::chrono::steady_clock::now() + kWaitLimit;
  while (!BusNameOwned("org.fcitx.Fcitx5") || !BusNameOwned("org.freedesktop.portal.Fcitx")) {
    if (!Processes().daemon->Running()) throw std::runtime_error("fcitx5 ended");
    if (std::chrono::steady_clock::now() > give_up)
      throw std::runtime_error("fcitx5 did not come up on the bus (is fcitx5 installed?)");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

void StartInputMethod(InputMethodKind kind) {
  if (Processes().daemon) return;
  if (!HasOwnDisplay()) throw std::runtime_error("the input method needs a display of its own");
  const fs::path home = ProcessDir() / "home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);

  // The session bus, on which the daemon announces itself and GTK's module looks for it.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for dbus-daemon");
  Processes().bus = std::make_unique<Child>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address"}, fds[1]);
  close(fds[1]);
  const std::string address = ReadLine(fds[0], std::chrono::seconds(30));
  close(fds[0]);
  if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  Processes().kind = kind;
  if (kind == InputMethodKind::kIbus)
    StartIbus();
  else
    StartFcitx5(address);
}

bool HasInputMethod(InputMethodKind kind) {
  return Processes().daemon != nullptr && Processes().kind == kind;
}

const char* InputMethodOption(InputMethodKind kind) {
  return kind == InputMethodKind::kIbus ? "--input-method" : "--fcitx5";
}

bool TurnOnInputMethod() {
  if (Processes().kind != InputMethodKind::kFcitx5) return HasInputMethod(Processes().kind);
  if (GVariant* done = CallFcitx5("Activate")) g_variant_unref(done);
  // 2: the input method is on in that field.
  GVariant* reply = CallFcitx5("State");
  if (!reply) return false;
  gint32 state = 0;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(i)"))) g_variant_get(reply, "(i)", &state);
  g_variant_unref(reply);
  return state == 2;
}

int KeysTheInputMethodWasGiven(unsigned keysym, bool shift, bool control) {
  if (!HasInputMethod(InputMethodKind::kFcitx5)) return -1;
  // As fcitx5 names the key as it came, for example "rawKey: Key(Control+equal states=4)".
  const char* name = gdk_keyval_name(keysym);  // GDK's key values are X's keysyms
  if (!name) return -1;
  const std::string key = std::string("rawKey: Key(") + (control ? "Control+" : "") +
                          (shift ? "Shift+" : "") + name + " states=";
  const std::string log = ReadFile(Fcitx5Log());
  int presses = 0;
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    const size_t end = log.find('\n', at);
    const std::string_view line =
        std::string_view(log).substr(at, end == std::string::npos ? end : end - at);
    if (line.find("Release:0") != std::string_view::npos) ++presses;
  }
  return presses;
}

CompositionWatch::CompositionWatch(GtkWidget* field) {
  if (GTK_IS_EDITABLE(field) && !GTK_IS_TEXT(field))
    field = GTK_WIDGET(gtk_editable_get_delegate(GTK_EDITABLE(field)));
  GListModel* controllers = gtk_widget_observe_controllers(field);
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !Watching(); ++i) {
    auto controller = GRef<GObject>::Adopt(G_OBJECT(g_list_model_get_item(controllers, i)));
    if (!GTK_IS_EVENT_CONTROLLER_KEY(controller.get())) continue;
    if (GtkIMContext* context =
            gtk_event_controller_key_get_im_context(GTK_EVENT_CONTROLLER_KEY(controller.get())))
      context_ = GRef<GObject>::Ref(G_OBJECT(context));
  }
  g_object_unref(controllers);
  Connect("preedit-start", "preedit-end", "preedit-changed", "commit");
}

CompositionWatch::CompositionWatch(WebKitWebView* view) : page_(true) {
  context_ = GRef<GObject>::Ref(G_OBJECT(webkit_web_view_get_input_method_context(view)));
  Connect("preedit-started", "preedit-finished", "preedit-changed", "committed");
}

void CompositionWatch::Connect(const char* start, const char* end, const char* changed,
                               const char* commit) {
  if (!Watching()) return;
  g_signal_connect(context_.get(), start, G_CALLBACK(OnStart), this);
  g_signal_connect(context_.get(), end, G_CALLBACK(OnEnd), this);
  g_signal_connect(context_.get(), changed, G_CALLBACK(OnChanged), this);
  g_signal_connect(context_.get(), commit, G_CALLBACK(OnCommit), this);
}

std::string CompositionWatch::Preedit() const {
  if (!Watching()) return "";
  gchar* text = nullptr;
  if (page_) {
    webkit_input_method_context_get_preedit(WEBKIT_INPUT_METHOD_CONTEXT(context_.get()), &text,
                                            nullptr, nullptr);
  } else {
    PangoAttrList* attributes = nullptr;
    gtk_im_context_get_preedit_string(GTK_IM_CONTEXT(context_.get()), &text, &attributes, nullptr);
    if (attributes) pango_attr_list_unref(attributes);
  }
  GCharPtr preedit(text);
  return preedit ? preedit.get() : "";
}

CompositionWatch::~CompositionWatch() {
  if (Watching()) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

}  // namespace cobalune::fixture
