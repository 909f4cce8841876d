#include "KerberosRefusal.h"

#include "AsciiText.h"
#include "KerberosHosts.h"

namespace cobalune {
namespace {

constexpr unsigned kServerAsks = 401;
constexpr unsigned kProxyAsks = 407;
constexpr std::string_view kNegotiate = "Negotiate";
constexpr std::string_view kBlanks = " \t";

// The scheme of one challenge: its first word, or nothing for a parameter ("realm=...").
std::string_view SchemeOf(std::string_view challenge) {
  const std::size_t first = challenge.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  challenge.remove_prefix(first);
  const std::string_view word = challenge.substr(0, challenge.find_first_of(kBlanks));
  return word.find('=') == std::string_view::npos ? word : std::string_view();
}

}  // namespace

bool OffersNegotiate(std::string_view challenges) {
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i <= challenges.size(); ++i) {
    const char c = i < challenges.size() ? challenges[i] : ',';
    if (quoted) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c != ',') continue;
    if (SameTextIgnoringCase(SchemeOf(challenges.substr(start, i - start)), kNegotiate))
      return true;
    start = i + 1;
  }
  return false;
}

std::string KerberosRefusalLine(unsigned status, std::string_view challenges, std::string_view url,
                                std::string_view trusted) {
  if ((status != kServerAsks && status != kProxyAsks) || !OffersNegotiate(challenges)) return {};
  std::string line = status == kProxyAsks ? "the proxy" : "the server";
  line += " asked for Kerberos (Negotiate) and the launcher had no ticket it would take";
  if (TrustedForTicket(trusted, url))
    return line +
           " (none from the desktop's login or kinit, "
           "an expired one, or one the server refused)";
  const std::string origin = OriginOf(url);
  return line + ": " + (origin.empty() ? std::string("the address") : origin) +
         " is not among the hosts trusted with the desktop's ticket ([System] KerberosHosts)";
}

}  // namespace cobalune
