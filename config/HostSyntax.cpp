#include "HostSyntax.h"

namespace cobalune {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr unsigned kLargestPort = 65535;
constexpr std::size_t kMostPortDigits = 5;

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string> CommaSeparatedItems(std::string_view text) {
  std::vector<std::string> items;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = TrimBlanks(text.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  return items;
}

bool IsHostText(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2))
      if (!IsHexDigit(c) && c != ':' && c != '.') return false;
    return true;
  }
  for (char c : host)
    if (!IsAsciiAlnum(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

std::optional<unsigned> PortNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > kMostPortDigits) return std::nullopt;
  unsigned port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > kLargestPort) return std::nullopt;
  return port;
}

std::string WithoutPassword(std::string_view text) {
  const std::size_t scheme_end = text.find(kSchemeEnd);
  const std::size_t start =
      scheme_end == std::string_view::npos ? 0 : scheme_end + kSchemeEnd.size();
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  const std::size_t colon = text.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string(text);
  return std::string(text.substr(0, colon + 1)) + "***" + std::string(text.substr(at));
}

}  // namespace cobalune
