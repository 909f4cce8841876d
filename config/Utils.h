// The launcher's settings: config.ini beside the executable (or, for an installed copy in a
// folder it cannot write, in the user's configuration folder), loaded into one Settings object
// that main owns and hands to the windows that use it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ProxyChoice.h"
#include "TextForms.h"

namespace cobalune {

// The login addresses the program offers, one per product domain.
inline constexpr std::size_t kChannelCount = 3;

inline constexpr std::array<std::string_view, kChannelCount> ProductDomains = {
    "cobalune.com", "cobalune.cn", "cobalune.net"};
inline constexpr std::string_view DefaultChannelUrls =
    "http://www.cobalune.com/ClientLogin.aspx,http://www.cobalune.cn/ClientLogin.aspx,"
    "http://www.cobalune.net/ClientLogin.aspx";
static_assert(std::ranges::count(DefaultChannelUrls, ',') + 1 == kChannelCount);

// The configuration's values; LoadConfig fills them from config.ini.
struct Settings {
  std::string AppDir;  // the executable's folder, with a trailing "/"
  // The folder of config.ini, with a trailing "/"; empty means AppDir. Set by InitializeUtils.
  std::string ConfigDir;
  std::string ChannelUrlsText;  // System/ChannelUrls: the channel list text
  std::string CustomTitle;
  TColor CustomTitleColor = 0;
  int32_t SelectedChannelIndex = 0;
  std::vector<std::string> ChannelHosts;  // ExtractAuthority of each channel URL, in order
  ProxyChoice Proxy;                      // System/Proxy and System/ProxyIgnoreHosts
  // System/KerberosHosts: hosts besides the channels' that may have the desktop's Kerberos
  // ticket, as "scheme://host[:port]" (KerberosHosts.h).
  std::vector<std::string> KerberosHosts;
};

// ConfigDir + "config.ini", or AppDir + "config.ini" while ConfigDir is empty.
std::string ConfigFileName(const Settings& settings);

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

// Reads ChannelUrls, Title, TitleColor, ChannelIndex, Proxy with ProxyIgnoreHosts, then
// KerberosHosts, in that order, and rebuilds ChannelHosts.
// Each key comes from config.ini, or, when that file lacks it, from the system-wide config.ini
// (SystemConfig.h).
// A conversion error stops it at that step (earlier values stay) and propagates.
void LoadConfig(Settings& settings);
// Writes SelectedChannelIndex as decimal text to System/ChannelIndex of config.ini (never to the
// system-wide file).
void SaveChannelIndex(const Settings& settings);

// Unit start-up: AppDir from /proc/self/exe, ConfigDir chosen once (the user's folder is created,
// mode 0700, when it is the choice), empty ChannelHosts, LoadConfig().
void InitializeUtils(Settings& settings);
// Unit shutdown: empties every value.
void FinalizeUtils(Settings& settings);

}  // namespace cobalune
