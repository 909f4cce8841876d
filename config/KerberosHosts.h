// The hosts the engine may offer the desktop's Kerberos ticket to (SPNEGO, "Negotiate"): the
// channels' own and those [System] KerberosHosts of config.ini adds (a sign-on server the login
// page sends the user to). The engine's HTTP library reads them once per process from
// SOUP_GSSAPI_TRUSTED_URIS: comma-separated "scheme://host[:port]", each host matched exactly
// (letter case aside, paths ignored); once the variable is set, an https host is trusted only when
// it is listed too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cobalune {

inline constexpr char kTrustedUrisVariable[] = "SOUP_GSSAPI_TRUSTED_URIS";

// KerberosHosts: comma-separated, blanks around each item and empty items ignored. Each item is
// http or https "://", a host name, IPv4 address or [IPv6] address, optionally ":" and a port
// from 1 to 65535, with at most a "/" after it; it comes back as "scheme://host[:port]" with the
// scheme in lower case. Anything else (a pattern such as *.example.com or .example.com, a path, a
// user, another scheme) throws EConvertError("'<item>' is not a valid Kerberos host"), the password
// of a "user:password@" shown as "***".
std::vector<std::string> ParseKerberosHosts(std::string_view text);

// "scheme://host[:port]" of an http or https address, the scheme in lower case and the port as
// the address gives it; empty for any other text.
std::string OriginOf(std::string_view url);

// The variable's value for the launcher: the inherited value as it is, then the origin of each
// channel address and each extra host that the list does not hold yet (letter case ignored). A
// channel address with no origin adds nothing.
std::string TrustedUrisValue(std::string_view inherited,
                             const std::vector<std::string>& channel_urls,
                             const std::vector<std::string>& extra_hosts);

// Whether the engine offers the ticket to url under the list trusted (the variable's value): an
// entry with url's scheme and host (letter case ignored) and port (the scheme's own when none is
// given). An empty list trusts every https address.
bool TrustedForTicket(std::string_view trusted, std::string_view url);

// Sets the variable to TrustedUrisValue of what this process inherited, for this process and
// the engine's processes it starts. Before GTK and WebKit start: the engine reads it once, and
// changing the environment is unsafe once other threads read it.
void TrustHostsWithDesktopTicket(const std::vector<std::string>& channel_urls,
                                 const std::vector<std::string>& extra_hosts);

// The variable as the desktop gave it, for the programs the launcher starts (the desktop's
// browser), which are to trust the hosts the desktop trusts, not the launcher's: nullopt while
// TrustHostsWithDesktopTicket has not changed it; otherwise the inherited value, empty when it
// was unset (the engine takes an empty list as none).
std::optional<std::string> DesktopTrustedUris();

}  // namespace cobalune
