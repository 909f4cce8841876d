#include "HandOff.h"

#include "AsciiText.h"
#include "NavigationRules.h"
#include "UrlRules.h"
#include "Utils.h"

namespace cobalune {
namespace {

bool IsSlash(char c) {
  return c == '/' || c == '\\';
}

bool EndsAuthority(char c) {
  return IsSlash(c) || c == '?' || c == '#';
}

}  // namespace

bool IsHandOffTarget(std::string_view target, const std::vector<std::string>& channel_hosts) {
  // Only a web address goes to the browser; a scheme that merely looks like a product host
  // ("x.cobalune.com:...") opens nothing.
  return target.starts_with(kHttpPrefix) && IsProductSiteUrl(target, channel_hosts);
}

std::string UrlHost(std::string_view url) {
  const std::string scheme = SchemeOf(url);
  if (scheme.empty()) return {};
  std::string_view rest = url.substr(scheme.size() + 1);
  if (IsWebScheme(scheme)) {
    // Browsers read any run of slashes and backslashes after a web scheme as the "//".
    while (!rest.empty() && IsSlash(rest.front())) rest.remove_prefix(1);
  } else {
    if (!rest.starts_with("//")) return {};
    rest.remove_prefix(2);
  }
  size_t end = 0;
  while (end < rest.size() && !EndsAuthority(rest[end])) ++end;
  std::string_view authority = rest.substr(0, end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    host = close == std::string_view::npos ? host : host.substr(0, close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  std::string folded(host);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

bool IsOnProductDomain(std::string_view url) {
  std::string host = UrlHost(url);
  if (host.ends_with('.')) host.pop_back();  // the root's dot names the same host
  for (std::string_view domain : ProductDomains) {
    if (host == domain) return true;
    if (host.size() > domain.size() && host.ends_with(domain) &&
        host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace cobalune
