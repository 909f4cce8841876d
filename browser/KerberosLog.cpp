#include "KerberosLog.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <string>

#include "KerberosHosts.h"
#include "KerberosRefusal.h"
#include "Log.h"

namespace cobalune {

void LogKerberosRefusal(unsigned attempt, WebKitURIResponse* response) {
  const unsigned status = webkit_uri_response_get_status_code(response);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return;
  const char* name =
      status == SOUP_STATUS_PROXY_UNAUTHORIZED ? "Proxy-Authenticate" : "WWW-Authenticate";
  // Every such header, joined; the server's token, if any, never leaves this function.
  const char* challenges = soup_message_headers_get_list(headers, name);
  const char* uri = webkit_uri_response_get_uri(response);
  const char* trusted = std::getenv(kTrustedUrisVariable);
  const std::string line = KerberosRefusalLine(status, challenges ? challenges : "", uri ? uri : "",
                                               trusted ? trusted : "");
  if (!line.empty()) COBALUNE_LOG_EVENT("load %u: %s", attempt, line.c_str());
}

}  // namespace cobalune
