#include "config/Utils.h"

#include <unistd.h>

#include "config/ProfileFile.h"

namespace cobalune {

std::string AppDir;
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

}  // namespace

std::string ConfigFileName() {
  return AppDir + "config.ini";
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
  ChannelHosts.clear();
  LoadConfig();
}

void FinalizeUtils() {
  std::vector<std::string>().swap(ChannelHosts);
  AppDir.clear();
  ChannelUrlsText.clear();
  CustomTitle.clear();
  CustomTitleColor = 0;
  SelectedChannelIndex = 0;
}

}  // namespace cobalune
