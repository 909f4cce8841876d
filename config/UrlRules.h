// Text rules that tell a product-site URL from a login channel. Plain byte operations, not a
// URL parser: their quirks (no "https://" stripping, a colon anywhere cutting the host name,
// no label boundary in the suffix test) are deliberate.
#pragma once

#include <string>
#include <string_view>

#include "AsciiText.h"

namespace cobalune {

std::string ExtractHostName(std::string_view url);
bool EndsWith(std::string_view s, std::string_view suffix);
// ExtractAuthority(url) equals an entry of ChannelHosts, letter case ignored.
bool IsChannelHost(std::string_view url);
// Not a channel host, and the host name ends with one of the product domains.
bool IsProductSiteUrl(std::string_view url);

}  // namespace cobalune
