#include "Utils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "KerberosHosts.h"
#include "ProfileFile.h"
#include "SystemConfig.h"
#include "UrlRules.h"

namespace cobalune {

namespace {

// The running executable's full path, empty when /proc does not tell.
std::string ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);  // possibly cut: try again with more room
  }
}

// The user's home folder: $HOME, or the password database's entry when HOME is not set.
std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(4096, '\0');
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// The system's program folders. Even root's copy keeps its settings out of them: a config.ini
// there would belong to no package and be shared by every user.
bool IsSystemProgramFolder(const std::string& dir) {
  for (std::string_view system : {"/usr/bin/", "/usr/local/bin/", "/usr/games/", "/bin/"})
    if (dir == system) return true;
  return false;
}

// Creates every missing folder of dir, each with mode 0700; failures show at the first write.
void CreateFolders(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    const std::string folder = dir.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

std::string ConfigFileName(const Settings& settings) {
  return (settings.ConfigDir.empty() ? settings.AppDir : settings.ConfigDir) + "config.ini";
}

std::string UserConfigDir() {
  // A relative XDG_CONFIG_HOME is to be ignored, like an empty one.
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string home = HomeDir();
    if (home.empty()) return {};
    base = home + (home.ends_with('/') ? "" : "/") + ".config";
  }
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  if (!base.ends_with('/')) base += '/';
  return base + "cobalune/";
}

bool CanCreateFilesIn(const std::string& dir) {
  const std::string folder = dir.empty() ? std::string("./") : dir;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
  std::string probe = folder + (folder.ends_with('/') ? "" : "/") + ".cobalune-probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string ChooseConfigDir(const std::string& app_dir) {
  if (::access((app_dir + "config.ini").c_str(), F_OK) == 0) return app_dir;
  if (!IsSystemProgramFolder(app_dir) && CanCreateFilesIn(app_dir)) return app_dir;
  const std::string user_dir = UserConfigDir();
  return user_dir.empty() ? app_dir : user_dir;
}

void LoadConfig(Settings& settings) {
  const TLayeredIni ini(ConfigFileName(settings), SystemConfigFileName());
  settings.ChannelUrlsText = ini.ReadString("System", "ChannelUrls", DefaultChannelUrls);
  settings.CustomTitle = ini.ReadString("Custom", "Title", "");
  // A conversion error leaves this value and every later one as they were.
  settings.CustomTitleColor = StringToColor(ini.ReadString("Custom", "TitleColor", "clBlack"));
  settings.SelectedChannelIndex = StrToInt(ini.ReadString("System", "ChannelIndex", "0"));
  settings.Proxy = ParseProxyChoice(ini.ReadString("System", "Proxy", ""),
                                    ini.ReadString("System", "ProxyIgnoreHosts", ""));
  settings.KerberosHosts = ParseKerberosHosts(ini.ReadString("System", "KerberosHosts", ""));

  settings.ChannelHosts.clear();
  for (const auto& url : ParseListText(settings.ChannelUrlsText))
    settings.ChannelHosts.push_back(ExtractAuthority(url));
}

void SaveChannelIndex(const Settings& settings) {
  TIniFile ini(ConfigFileName(settings));
  ini.WriteString("System", "ChannelIndex", std::to_string(settings.SelectedChannelIndex));
}

void InitializeUtils(Settings& settings) {
  const std::string exe = ExecutablePath();
  const std::size_t slash = exe.rfind('/');
  settings.AppDir = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
  settings.ConfigDir = ChooseConfigDir(settings.AppDir);
  if (settings.ConfigDir != settings.AppDir) CreateFolders(settings.ConfigDir);
  settings.ChannelHosts.clear();
  LoadConfig(settings);
}

void FinalizeUtils(Settings& settings) {
  std::vector<std::string>().swap(settings.ChannelHosts);
  settings.AppDir.clear();
  settings.ConfigDir.clear();
  settings.ChannelUrlsText.clear();
  settings.CustomTitle.clear();
  settings.CustomTitleColor = 0;
  settings.SelectedChannelIndex = 0;
  settings.Proxy = {};
  std::vector<std::string>().swap(settings.KerberosHosts);
}

}  // namespace cobalune
