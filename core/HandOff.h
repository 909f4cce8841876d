// Which windows a page opens are the hand-off to the product's site, and which really are on
// it. The hand-off keeps the configuration's loose text rule; what lets a window past the
// window limit reads the address's real host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cobalune {

// A window on the product site by the text rule, on a web address the desktop's browser opens:
// the page hands the user over. The login window remembers it and the window limit lets it
// through (when its real host is a product domain too).
bool IsHandOffTarget(std::string_view target, const std::vector<std::string>& channel_hosts);

// The host of an address as a browser reads it: the part between "scheme://" (for http and
// https, any run of slashes or backslashes) and the first "/", "\", "?" or "#", without user
// information or port, in lower case; empty when the address has none.
std::string UrlHost(std::string_view url);

// The real host of url is a product domain or one of its subdomains.
bool IsOnProductDomain(std::string_view url);

}  // namespace cobalune
