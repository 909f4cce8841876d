#include "KerberosHosts.h"

#include <cstdlib>
#include <optional>

#include "AsciiText.h"
#include "Errors.h"
#include "HostSyntax.h"

namespace cobalune {
namespace {

constexpr struct {
  std::string_view scheme;
  unsigned port;
} kWebSchemes[] = {{"http", 80}, {"https", 443}};

struct Origin {
  std::string_view scheme;  // one of kWebSchemes, lower case
  std::string_view host;
  std::optional<unsigned> port;  // as given

  unsigned EffectivePort() const {
    for (const auto& known : kWebSchemes)
      if (known.scheme == scheme && !port) return known.port;
    return port.value_or(0);
  }
  std::string Text() const {
    return std::string(scheme) + std::string(kSchemeEnd) + std::string(host) +
           (port ? ":" + std::to_string(*port) : "");
  }
};

std::string_view WebScheme(std::string_view given) {
  for (const auto& known : kWebSchemes)
    if (SameTextIgnoringCase(given, known.scheme)) return known.scheme;
  return {};
}

// Scheme, then an authority that is a host with an optional port and nothing else.
std::optional<Origin> ParseOrigin(std::string_view scheme_text, std::string_view authority) {
  Origin origin;
  origin.scheme = WebScheme(scheme_text);
  if (origin.scheme.empty()) return std::nullopt;
  // The port follows the last ':' after an IPv6 address's closing bracket.
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    origin.port = PortNumber(authority.substr(colon + 1));
    if (!origin.port) return std::nullopt;
    authority = authority.substr(0, colon);
  }
  if (!IsHostText(authority)) return std::nullopt;
  origin.host = authority;
  return origin;
}

// The origin of an address: its authority ends at the first '/', '?' or '#'; a user before '@'
// is no part of it.
std::optional<Origin> OriginOfAddress(std::string_view url) {
  const std::size_t scheme_end = url.find(kSchemeEnd);
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view authority = url.substr(scheme_end + kSchemeEnd.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  return ParseOrigin(url.substr(0, scheme_end), authority);
}

// Set once, at start-up, before other threads run.
std::optional<std::string> desktop_trusted_uris;

bool Holds(const std::vector<std::string>& list, std::string_view entry) {
  for (const auto& held : list)
    if (SameTextIgnoringCase(held, entry)) return true;
  return false;
}

// The list as the engine splits it: at every comma, nothing trimmed.
std::vector<std::string> SplitAtCommas(std::string_view text) {
  std::vector<std::string> entries;
  for (;;) {
    const std::size_t comma = text.find(',');
    entries.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return entries;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::vector<std::string> ParseKerberosHosts(std::string_view text) {
  std::vector<std::string> hosts;
  for (const auto& item : CommaSeparatedItems(text)) {
    std::optional<Origin> origin;
    const std::size_t scheme_end = item.find(kSchemeEnd);
    if (scheme_end != std::string::npos) {
      std::string_view authority = std::string_view(item).substr(scheme_end + kSchemeEnd.size());
      if (authority.ends_with('/')) authority.remove_suffix(1);
      origin = ParseOrigin(std::string_view(item).substr(0, scheme_end), authority);
      // ".example.com" reads as every host of a domain, which the engine never matches.
      if (origin && origin->host.starts_with('.')) origin.reset();
    }
    if (!origin)
      throw EConvertError("'" + WithoutPassword(item) + "' is not a valid Kerberos host");
    hosts.push_back(origin->Text());
  }
  return hosts;
}

std::string OriginOf(std::string_view url) {
  const std::optional<Origin> origin = OriginOfAddress(url);
  return origin ? origin->Text() : std::string();
}

std::string TrustedUrisValue(std::string_view inherited,
                             const std::vector<std::string>& channel_urls,
                             const std::vector<std::string>& extra_hosts) {
  std::vector<std::string> list;
  if (!inherited.empty()) list = SplitAtCommas(inherited);
  std::string value(inherited);
  const auto add = [&](const std::string& entry) {
    if (entry.empty() || Holds(list, entry)) return;
    if (!value.empty()) value += ',';
    value += entry;
    list.push_back(entry);
  };
  for (const auto& url : channel_urls) add(OriginOf(url));
  for (const auto& host : extra_hosts) add(host);
  return value;
}

bool TrustedForTicket(std::string_view trusted, std::string_view url) {
  const std::optional<Origin> target = OriginOfAddress(url);
  if (!target) return false;
  bool any_entry = false;
  for (const auto& entry : trusted.empty() ? std::vector<std::string>() : SplitAtCommas(trusted)) {
    const std::optional<Origin> listed = OriginOfAddress(entry);
    if (!listed) continue;  // the engine skips what it cannot read as an address
    any_entry = true;
    if (listed->scheme == target->scheme && SameTextIgnoringCase(listed->host, target->host) &&
        listed->EffectivePort() == target->EffectivePort())
      return true;
  }
  return !any_entry && target->scheme == "https";
}

void TrustHostsWithDesktopTicket(const std::vector<std::string>& channel_urls,
                                 const std::vector<std::string>& extra_hosts) {
  const char* variable = std::getenv(kTrustedUrisVariable);
  const std::string inherited = variable ? variable : "";
  const std::string value = TrustedUrisValue(inherited, channel_urls, extra_hosts);
  if (value == inherited) {
    desktop_trusted_uris.reset();
    return;
  }
  desktop_trusted_uris = inherited;
  ::setenv(kTrustedUrisVariable, value.c_str(), 1);
}

std::optional<std::string> DesktopTrustedUris() {
  return desktop_trusted_uris;
}

}  // namespace cobalune
