#include "LoadErrors.h"

#include <array>

#include "NavigationRules.h"

namespace cobalune {
namespace {

struct StatusFailure {
  unsigned status;
  LoadFailure failure;
};
// HTTP answers that say the page is not there; every other error status is a server error.
constexpr std::array<StatusFailure, 2> kNotFoundStatuses = {{
    {404, LoadFailure::kNotFound},
    {410, LoadFailure::kNotFound},
}};

}  // namespace

LoadFailure FailureForStatus(unsigned status) {
  for (const StatusFailure& entry : kNotFoundStatuses)
    if (entry.status == status) return entry.failure;
  return LoadFailure::kServerError;
}

// Whether the engine can start a load for the address at all: it has a scheme, and a web
// address has a host. An empty address loads a blank page.
bool IsLoadableAddress(const std::string& url) {
  if (url.empty()) return true;
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed);
  const bool loadable = !IsWebScheme(g_uri_get_scheme(parsed)) || (host && *host);
  g_uri_unref(parsed);
  return loadable;
}

bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  constexpr std::string_view kAttachment = "attachment";
  return disposition &&
         g_ascii_strncasecmp(disposition, kAttachment.data(), kAttachment.size()) == 0;
}

bool IsCancellation(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// What the log says of a failed load: the error's own words, with its domain and code.
std::string FailureKind(const GError* error) {
  if (!error) return "unknown";
  return std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code) + ": " +
         error->message;
}

// What the window is told of a load that failed in the network.
LoadOutcome NetworkOutcome(const GError* error) {
  if (!error) return LoadOutcome::kCannotConnect;
  if (error->domain == G_RESOLVER_ERROR) return LoadOutcome::kNameNotResolved;
  if (error->domain == G_TLS_ERROR) return LoadOutcome::kInsecure;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL))
    return LoadOutcome::kNotLoginPage;
  return LoadOutcome::kCannotConnect;
}

const char* TerminationReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "ended by the program";
  }
  return "ended";
}

// A load stopped on purpose (refused address, refused answer): nothing to show.
bool IsPolicyStop(const GError* error) {
  return error && error->domain == WEBKIT_POLICY_ERROR &&
         error->code != WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT;
}

}  // namespace cobalune
