// The script world the program's own scripts run in inside the page: out of the page's reach.
// One world for all of them, since each world costs the page's process a set of script objects
// of its own for every document (about 2 MiB for a login page).
#pragma once

namespace cobalune {

inline constexpr char kScriptWorld[] = "cobalune";

}  // namespace cobalune
