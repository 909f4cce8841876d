// The engine answers a server's Kerberos (Negotiate) question by itself, silently; only the 401
// (or 407) that still comes back tells that it could not. This says so in the log.
#pragma once

#include <webkit/webkit.h>

namespace cobalune {

// Logs "load <attempt>: ..." when the main document's answer is such a refusal.
void LogKerberosRefusal(unsigned attempt, WebKitURIResponse* response);

}  // namespace cobalune
