#include "Utils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ProfileFile.h"

namespace cobalune {

std::string AppDir;
std::string ConfigDir;
std::string ChannelUrlsText;
std::string CustomTitle;
TColor CustomTitleColor = 0;
int32_t SelectedChannelIndex = 0;
std::vector<std::string> ChannelHosts;

namespace {

constexpr std::string_view kHttpPrefix = "http://";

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

std::string ConfigFileName() {
  return (ConfigDir.empty() ? AppDir : ConfigDir) + "config.ini";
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

void LoadConfig() {
  TIniFile ini(ConfigFileName());
  ChannelUrlsText = ini.ReadString("System", "ChannelUrls", DefaultChannelUrls);
  CustomTitle = ini.ReadString("Custom", "Title", "");
  // A conversion error leaves this value and every later one as they were.
  CustomTitleColor = StringToColor(ini.ReadString("Custom", "TitleColor", "clBlack"));
  SelectedChannelIndex = StrToInt(ini.ReadString("System", "ChannelIndex", "0"));

  ChannelHosts.clear();
  for (const auto& url : ParseListText(ChannelUrlsText))
    ChannelHosts.push_back(ExtractAuthority(url));
}

void SaveChannelIndex() {
  TIniFile ini(ConfigFileName());
  ini.WriteString("System", "ChannelIndex", std::to_string(SelectedChannelIndex));
}

std::string ExtractAuthority(std::string_view url) {
  if (url.starts_with(kHttpPrefix)) url.remove_prefix(kHttpPrefix.size());
  std::size_t slash = url.find('/');
  if (slash == std::string_view::npos) return {};
  return std::string(url.substr(0, slash));
}

void InitializeUtils() {
  const std::string exe = ExecutablePath();
  const std::size_t slash = exe.rfind('/');
  AppDir = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
  ConfigDir = ChooseConfigDir(AppDir);
  if (ConfigDir != AppDir) CreateFolders(ConfigDir);
  ChannelHosts.clear();
  LoadConfig();
}

void FinalizeUtils() {
  std::vector<std::string>().swap(ChannelHosts);
  AppDir.clear();
  ConfigDir.clear();
  ChannelUrlsText.clear();
  CustomTitle.clear();
  CustomTitleColor = 0;
  SelectedChannelIndex = 0;
}

}  // namespace cobalune
