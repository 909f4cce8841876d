// Text rules that tell a product-site URL from a login channel. Plain byte operations, not a
// URL parser: their quirks (no "https://" stripping, a colon anywhere cutting the host name,
// no label boundary in the suffix test) are deliberate.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "AsciiText.h"

namespace cobalune {

// The one scheme prefix the rules drop; any other stays part of the host.
inline constexpr std::string_view kHttpPrefix = "http://";

// "http://" dropped, then everything before the first ":" (anywhere) or else the first "/";
// empty when there is neither.
std::string ExtractHostName(std::string_view url);
// "http://" dropped, then everything before the first "/" (empty when there is none).
std::string ExtractAuthority(std::string_view url);
bool EndsWith(std::string_view s, std::string_view suffix);
// ExtractAuthority(url) equals an entry of channel_hosts (the settings' ChannelHosts), letter
// case ignored.
bool IsChannelHost(std::string_view url, const std::vector<std::string>& channel_hosts);
// Not a channel host, and the host name ends with one of the product domains.
bool IsProductSiteUrl(std::string_view url, const std::vector<std::string>& channel_hosts);

}  // namespace cobalune
