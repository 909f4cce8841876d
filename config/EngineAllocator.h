// The memory allocator of the engine's processes. As the page process first lays a page out it
// matches the page's fonts with fontconfig, which allocates and frees small blocks by the
// hundred thousand. glibc keeps only 7 freed blocks of each size in a thread's cache and sends
// the rest through its slower shared bins, about 3 ms of the login page's first layout. A larger
// cache, set for the processes the launcher starts through glibc's GLIBC_TUNABLES (read once, as
// a process starts), takes most of that away for some 2.5 MiB more memory in the page process.
// The launcher's own process has started by then and keeps glibc's defaults.
#pragma once

namespace cobalune {

inline constexpr char kGlibcTunablesVariable[] = "GLIBC_TUNABLES";
inline constexpr char kEngineAllocatorTunables[] = "glibc.malloc.tcache_count=4000";

// Sets the variable for every process the launcher starts from then on, unless the user set
// tunables of their own (even an empty list); the desktop's programs the launcher starts do not
// get it (EngineEnvironment.h). Call before any other thread runs.
void TuneEngineAllocator();

}  // namespace cobalune
