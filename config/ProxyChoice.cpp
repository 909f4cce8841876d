#include "ProxyChoice.h"

#include <optional>

#include "AsciiText.h"
#include "Errors.h"
#include "HostSyntax.h"

namespace cobalune {
namespace {

constexpr std::string_view kSchemes[] = {"http", "https", "socks5"};

// "scheme://host:port" in the normal form, or nothing for any other text.
std::optional<std::string> ProxyAddress(std::string_view text) {
  const std::size_t scheme_end = text.find(kSchemeEnd);
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string_view given_scheme = text.substr(0, scheme_end);
  std::string_view scheme;
  for (std::string_view known : kSchemes)
    if (SameTextIgnoringCase(given_scheme, known)) scheme = known;
  if (scheme.empty()) return std::nullopt;

  std::string_view authority = text.substr(scheme_end + kSchemeEnd.size());
  if (authority.ends_with('/')) authority.remove_suffix(1);  // the root, as http_proxy has it
  // The port follows the last ':'; an IPv6 address keeps its own inside brackets.
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = authority.substr(0, colon);
  const std::optional<unsigned> port = PortNumber(authority.substr(colon + 1));
  if (!port || !IsHostText(host)) return std::nullopt;
  return std::string(scheme) + std::string(kSchemeEnd) + std::string(host) + ":" +
         std::to_string(*port);
}

}  // namespace

ProxyChoice ParseProxyChoice(std::string_view proxy, std::string_view ignore_hosts) {
  const std::string_view value = TrimBlanks(proxy);
  ProxyChoice choice;
  if (value.empty()) return choice;
  if (SameTextIgnoringCase(value, "direct")) {
    choice.mode = ProxyChoice::Mode::kDirect;
    return choice;
  }
  std::optional<std::string> address = ProxyAddress(value);
  if (!address)
    throw EConvertError("'" + WithoutPassword(proxy) + "' is not a valid proxy address");
  choice.mode = ProxyChoice::Mode::kAddress;
  choice.address = std::move(*address);
  choice.ignore_hosts = CommaSeparatedItems(ignore_hosts);
  return choice;
}

}  // namespace cobalune
