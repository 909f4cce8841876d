// How the engine layer reads what went wrong with a load: the engine's errors, the answers'
// statuses and headers, the page process's end, in the program's own terms.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "ChannelOutcome.h"
#include "FailureTitles.h"

namespace cobalune {

// HTTP answers from this status on are errors.
inline constexpr unsigned kFirstErrorStatus = 400;

// The error page an HTTP error answer gets.
LoadFailure FailureForStatus(unsigned status);
// Whether the engine can start a load for the address at all: it has a scheme, and a web
// address has a host. An empty address loads a blank page.
bool IsLoadableAddress(const std::string& url);
// An answer to be saved rather than shown (Content-Disposition: attachment).
bool IsAttachment(WebKitURIResponse* response);
// A newer navigation took over, or the load was given up: no failure.
bool IsCancellation(const GError* error);
// What the log says of a failed load: the error's own words, with its domain and code.
std::string FailureKind(const GError* error);
// What the window is told of a load that failed in the network.
LoadOutcome NetworkOutcome(const GError* error);
// How the page process ended, for the log.
const char* TerminationReason(WebKitWebProcessTerminationReason reason);
// A load stopped on purpose (refused address, refused answer): nothing to show.
bool IsPolicyStop(const GError* error);

}  // namespace cobalune
