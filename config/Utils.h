// The launcher's settings: config.ini beside the executable (or, for an installed copy in a
// folder it cannot write, in the user's configuration folder), loaded into process-wide values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TextForms.h"

namespace cobalune {

inline constexpr std::array<std::string_view, 3> ProductDomains = {"cobalune.com", "cobalune.cn",
                                                                   "cobalune.net"};
inline constexpr std::string_view DefaultChannelUrls =
    "http://www.cobalune.com/ClientLogin.aspx,http://www.cobalune.cn/ClientLogin.aspx,"
    "http://www.cobalune.net/ClientLogin.aspx";

extern std::string AppDir;  // the executable's folder, with a trailing "/"
// The folder of config.ini, with a trailing "/"; empty means AppDir. Set by InitializeUtils.
extern std::string ConfigDir;
extern std::string ChannelUrlsText;
extern std::string CustomTitle;
extern TColor CustomTitleColor;
extern int32_t SelectedChannelIndex;
extern std::vector<std::string> ChannelHosts;

// ConfigDir + "config.ini", or AppDir + "config.ini" while ConfigDir is empty.
std::string ConfigFileName();

// Where config.ini lives for a program in app_dir: app_dir itself when it holds a config.ini or
// can be written to (a build folder, an unpacked portable folder); otherwise UserConfigDir(), as
// for an installed copy in /usr/bin. The system's program folders (/usr/bin/, /usr/local/bin/,
// /usr/games/, /bin/) never count as writable, so even root's copy keeps its settings out.
std::string ChooseConfigDir(const std::string& app_dir);
// $XDG_CONFIG_HOME/cobalune/, by default ~/.config/cobalune/; trailing "/".
std::string UserConfigDir();
// Whether a file can really be created in dir: access() first, then creating and removing a
// file, since access() can say yes where a write still fails (root on a network file system
// that maps it to nobody, user-space file systems).
bool CanCreateFilesIn(const std::string& dir);

// Reads ChannelUrls, Title, TitleColor, ChannelIndex in that order and rebuilds ChannelHosts.
// A conversion error stops it at that step (earlier values stay) and propagates.
void LoadConfig();
// Writes SelectedChannelIndex as decimal text to System/ChannelIndex.
void SaveChannelIndex();
// "http://" dropped, then everything before the first "/" (empty when there is none).
std::string ExtractAuthority(std::string_view url);

// Unit start-up: AppDir from /proc/self/exe, ConfigDir chosen once (the user's folder is created,
// mode 0700, when it is the choice), empty ChannelHosts, LoadConfig().
void InitializeUtils();
// Unit shutdown: empties every value.
void FinalizeUtils();

}  // namespace cobalune
