// The variables the launcher sets in its own environment for the engine's processes, which
// inherit it: the renderers on a machine without a GPU, the allocator's cache. Each is set only
// where the user left it unset, before any other thread runs. The desktop's programs the launcher
// starts (the browser of the hand-off) are started without them, as the desktop would start them.
#pragma once

#include <string>
#include <vector>

namespace cobalune {

// Sets the variable unless the user has set it (even to nothing); returns whether it did.
bool SetForEngineUnlessSet(const char* name, const char* value);

// The variables set so, in the order they were set.
std::vector<std::string> VariablesSetForEngine();

}  // namespace cobalune
