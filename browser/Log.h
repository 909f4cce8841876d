// The program's log: GLib's structured logging under the domain "cobalune". On a desktop
// session GLib's default writer sends it to the journal, elsewhere to stderr; so support can
// ask a user why a start failed. Never log cookies, form contents or query strings.
#pragma once

#include <glib.h>

namespace cobalune {

inline constexpr char kLogDomain[] = "cobalune";

}  // namespace cobalune

// One record at the given level; the rest is a printf format and its arguments.
#define COBALUNE_LOG(level, ...) \
  g_log_structured(::cobalune::kLogDomain, (level), "MESSAGE", __VA_ARGS__)

// What the program did and why (a channel's outcome, a window dropped): shown by default.
#define COBALUNE_LOG_EVENT(...) COBALUNE_LOG(G_LOG_LEVEL_MESSAGE, __VA_ARGS__)
