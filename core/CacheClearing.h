// Clearing the product's pages from the browser's cache. The cache is reached through IUrlCache,
// so this runs and is tested without a display or an engine.
#pragma once

#include <string_view>

#include "UrlCache.h"

namespace cobalune {

// One pass over the whole cache: deletes every entry of the normal kind whose source URL contains
// pattern (letter case counts, any position). Nothing is reported: a failed deletion is skipped,
// an enumeration that fails ends the pass.
void ClearUrlCache(IUrlCache& cache, std::string_view pattern);

// The cache button's work: ClearUrlCache for each of the product's domains, one full pass each,
// in the order of ProductDomains.
void ClearProductCache(IUrlCache& cache);

}  // namespace cobalune
