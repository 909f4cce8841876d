// A server's 401 (or a proxy's 407) that offers Kerberos (Negotiate) still came back after the
// engine's try: the desktop had no ticket the engine would send, or the server refused the one
// sent. The log says so, and why when the address is not trusted with the ticket; a ticket or a
// token never appears in it.
#pragma once

#include <string>
#include <string_view>

namespace cobalune {

// Whether a WWW-Authenticate or Proxy-Authenticate value (several headers joined by commas)
// offers the Negotiate scheme, letter case ignored; quoted parameters are skipped.
bool OffersNegotiate(std::string_view challenges);

// The log's words for an answer with this status and challenges on url, under the trusted list
// (SOUP_GSSAPI_TRUSTED_URIS as this process has it); empty when the answer is no such refusal.
// The address appears only as its origin.
std::string KerberosRefusalLine(unsigned status, std::string_view challenges, std::string_view url,
                                std::string_view trusted);

}  // namespace cobalune
