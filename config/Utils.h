// The launcher's settings: config.ini beside the executable, loaded into process-wide values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/TextForms.h"

namespace cobalune {

inline constexpr std::array<std::string_view, 3> ProductDomains = {"cobalune.com", "cobalune.cn",
                                                                   "cobalune.net"};
inline constexpr std::string_view DefaultChannelUrls =
    "http://www.cobalune.com/ClientLogin.aspx,http://www.cobalune.cn/ClientLogin.aspx,"
    "http://www.cobalune.net/ClientLogin.aspx";

extern std::string AppDir;  // the executable's folder, with a trailing "/"
extern std::string ChannelUrlsText;
extern std::string CustomTitle;
extern TColor CustomTitleColor;
extern int32_t SelectedChannelIndex;
extern std::vector<std::string> ChannelHosts;

// AppDir + "config.ini".
std::string ConfigFileName();

// Reads ChannelUrls, Title, TitleColor, ChannelIndex in that order and rebuilds ChannelHosts.
// A conversion error stops it at that step (earlier values stay) and propagates.
void LoadConfig();
// Writes SelectedChannelIndex as decimal text to System/ChannelIndex.
void SaveChannelIndex();
// "http://" dropped, then everything before the first "/" (empty when there is none).
std::string ExtractAuthority(std::string_view url);

// Unit start-up: AppDir from /proc/self/exe, empty ChannelHosts, LoadConfig().
void InitializeUtils();
// Unit shutdown: empties every value.
void FinalizeUtils();

}  // namespace cobalune
