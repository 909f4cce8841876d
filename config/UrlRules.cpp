/*
 * Cuts the host name or authority out of a URL's text and matches it, ignoring letter case against
 * the channel hosts but byte for byte against the product domains. A channel match is tested first
 * and rules out a product site.
 */
#include "UrlRules.h"

#include "Utils.h"

namespace cobalune {

std::string ExtractHostName(std::string_view url) {
  if (url.starts_with(kHttpPrefix)) url.remove_prefix(kHttpPrefix.size());
  // The colon is looked for first and anywhere, so one in the path or query wins over an earlier
  // slash.
  std::size_t end = url.find(':');
  if (end == std::string_view::npos) end = url.find('/');
  if (end == std::string_view::npos) return {};
  return std::string(url.substr(0, end));
}

std::string ExtractAuthority(std::string_view url) {
  if (url.starts_with(kHttpPrefix)) url.remove_prefix(kHttpPrefix.size());
  std::size_t slash = url.find('/');
  if (slash == std::string_view::npos) return {};
  return std::string(url.substr(0, slash));
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix);
}

bool IsChannelHost(std::string_view url, const std::vector<std::string>& channel_hosts) {
  const std::string authority = ExtractAuthority(url);
  for (const auto& host : channel_hosts)
    if (SameTextIgnoringCase(authority, host)) return true;
  return false;
}

bool IsProductSiteUrl(std::string_view url, const std::vector<std::string>& channel_hosts) {
  if (IsChannelHost(url, channel_hosts)) return false;
  const std::string host = ExtractHostName(url);
  for (auto domain : ProductDomains)
    if (EndsWith(host, domain)) return true;
  return false;
}

}  // namespace cobalune
