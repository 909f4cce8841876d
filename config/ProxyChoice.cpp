/*
 * Turns the two configuration strings into a ProxyChoice. ParseProxyChoice settles an empty value
 * and "direct" itself; other text goes to ProxyAddress, which rebuilds the address from a checked
 * scheme, host and port. The helpers report bad input as an empty optional or false, and only
 * ParseProxyChoice throws, with the text passed through Shown first.
 */
#include "ProxyChoice.h"

#include <optional>

#include "AsciiText.h"
#include "Errors.h"

namespace cobalune {
namespace {

constexpr std::string_view kSchemes[] = {"http", "https", "socks5"};
constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kBlanks = " \t\r\n";
constexpr unsigned kLargestPort = 65535;
// Bounds the sum in PortOf: five digits reach 99999 at most, so it cannot overflow before the
// range check.
constexpr std::size_t kMostPortDigits = 5;

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A host name or IPv4 address: letters, digits, '-', '.', '_'. Or an IPv6 address in brackets.
bool IsHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    // "[]" has nothing inside, so three characters are the least.
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2))
      if (!IsHexDigit(c) && c != ':' && c != '.') return false;
    return true;
  }
  // Since ':', '@' and '/' are refused here, so are a user and password, a path before the port
  // and an IPv6 address without brackets.
  for (char c : host)
    if (!IsAsciiAlnum(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

std::optional<unsigned> PortOf(std::string_view digits) {
  if (digits.empty() || digits.size() > kMostPortDigits) return std::nullopt;
  unsigned port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > kLargestPort) return std::nullopt;
  return port;
}

// "scheme://host:port" in the normal form, or nothing for any other text.
std::optional<std::string> ProxyAddress(std::string_view text) {
  const std::size_t scheme_end = text.find(kSchemeEnd);
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string_view given_scheme = text.substr(0, scheme_end);
  std::string_view scheme;
  // Takes the table's spelling, not the user's, which puts the scheme in lower case; it stays
  // empty for an unknown one.
  for (std::string_view known : kSchemes)
    if (SameTextIgnoringCase(given_scheme, known)) scheme = known;
  if (scheme.empty()) return std::nullopt;

  std::string_view authority = text.substr(scheme_end + kSchemeEnd.size());
  // Only one slash goes: "host:80//" leaves "80/", which PortOf refuses.
  if (authority.ends_with('/')) authority.remove_suffix(1);  // the root, as http_proxy has it
  // The port follows the last ':'; an IPv6 address keeps its own inside brackets.
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = authority.substr(0, colon);
  const std::optional<unsigned> port = PortOf(authority.substr(colon + 1));
  if (!port || !IsHost(host)) return std::nullopt;
  return std::string(scheme) + std::string(kSchemeEnd) + std::string(host) + ":" +
         std::to_string(*port);
}

std::vector<std::string> HostList(std::string_view text) {
  std::vector<std::string> hosts;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    if (!item.empty()) hosts.emplace_back(item);
    // Without a comma the item was the whole rest, so emptying the text ends the loop. "a, ,b"
    // gives "a" and "b".
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  return hosts;
}

// The value as the error names it, with the password of a "user:password@" left out: the
// message goes to the screen and to stderr.
std::string Shown(std::string_view text) {
  const std::size_t scheme_end = text.find(kSchemeEnd);
  const std::size_t start =
      scheme_end == std::string_view::npos ? 0 : scheme_end + kSchemeEnd.size();
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  // Searching from start passes over the scheme's colon; a colon after the '@' belongs to the
  // port, and then there is no password to mask.
  const std::size_t colon = text.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string(text);
  return std::string(text.substr(0, colon + 1)) + "***" + std::string(text.substr(at));
}

}  // namespace

ProxyChoice ParseProxyChoice(std::string_view proxy, std::string_view ignore_hosts) {
  const std::string_view value = Trim(proxy);
  ProxyChoice choice;
  if (value.empty()) return choice;
  // Must come before ProxyAddress, which refuses text without "://".
  if (SameTextIgnoringCase(value, "direct")) {
    choice.mode = ProxyChoice::Mode::kDirect;
    return choice;
  }
  std::optional<std::string> address = ProxyAddress(value);
  if (!address) throw EConvertError("'" + Shown(proxy) + "' is not a valid proxy address");
  choice.mode = ProxyChoice::Mode::kAddress;
  choice.address = std::move(*address);
  choice.ignore_hosts = HostList(ignore_hosts);
  return choice;
}

}  // namespace cobalune
