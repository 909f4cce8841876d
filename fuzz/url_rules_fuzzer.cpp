// The URL rules over a channel list and a URL from the input (first line: ChannelUrls, the rest:
// the URL). They are byte operations; the checks are what they promise of their results.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "TextForms.h"
#include "UrlRules.h"
#include "Utils.h"

namespace {

using cobalune::fuzz::AsText;
using cobalune::fuzz::SameAscii;

constexpr std::string_view kHttp = "http://";

std::string_view WithoutHttp(std::string_view url) {
  if (url.starts_with(kHttp)) url.remove_prefix(kHttp.size());
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = AsText(data, size);
  const std::string_view channel_urls = cobalune::fuzz::TakeLine(input);
  const std::string_view url = input;

  // ChannelHosts as LoadConfig builds it.
  std::vector<std::string> channel_hosts;
  for (const auto& item : cobalune::ParseListText(channel_urls))
    channel_hosts.push_back(cobalune::ExtractAuthority(item));

  const std::string_view rest = WithoutHttp(url);

  // The authority: everything before the first "/", empty when there is none.
  const std::string authority = cobalune::ExtractAuthority(url);
  FUZZ_CHECK(rest.starts_with(authority));
  FUZZ_CHECK(authority.find('/') == std::string::npos);
  if (rest.find('/') == std::string_view::npos) {
    FUZZ_CHECK(authority.empty());
  } else {
    FUZZ_CHECK(rest[authority.size()] == '/');
  }

  // The host name: everything before the first ":", else before the first "/".
  const std::string host = cobalune::ExtractHostName(url);
  FUZZ_CHECK(rest.starts_with(host));
  FUZZ_CHECK(host.find(':') == std::string::npos);
  if (rest.find(':') != std::string_view::npos) {
    FUZZ_CHECK(rest[host.size()] == ':');
  } else if (rest.find('/') != std::string_view::npos) {
    FUZZ_CHECK(host == authority);
  } else {
    FUZZ_CHECK(host.empty());
  }

  // EndsWith and the letter-case rule.
  FUZZ_CHECK(cobalune::EndsWith(url, host) == url.ends_with(host));
  FUZZ_CHECK(cobalune::EndsWith(url, "") && cobalune::EndsWith(url, url));
  FUZZ_CHECK(cobalune::EndsWith(host, rest) == (host.size() >= rest.size() && host == rest));
  FUZZ_CHECK(cobalune::SameTextIgnoringCase(url, url));
  FUZZ_CHECK(cobalune::SameTextIgnoringCase(authority, channel_urls) ==
             cobalune::SameTextIgnoringCase(channel_urls, authority));
  FUZZ_CHECK(cobalune::SameTextIgnoringCase(authority, channel_urls) ==
             SameAscii(authority, channel_urls));

  // A channel host is never a product site; a product site's host name ends with a product
  // domain.
  bool listed = false;
  for (const auto& channel : channel_hosts) listed = listed || SameAscii(authority, channel);
  const bool channel = cobalune::IsChannelHost(url, channel_hosts);
  FUZZ_CHECK(channel == listed);
  bool on_domain = false;
  for (auto domain : cobalune::ProductDomains) on_domain = on_domain || host.ends_with(domain);
  FUZZ_CHECK(cobalune::IsProductSiteUrl(url, channel_hosts) == (!channel && on_domain));
  return 0;
}
