#include "CacheClearing.h"

#include "Utils.h"

namespace cobalune {

void ClearUrlCache(IUrlCache& cache, std::string_view pattern) {
  // Each entry is fetched fresh: nothing of the previous one is kept once the next is asked for.
  UrlCacheEntry entry;
  if (cache.FindFirstEntry(entry)) {
    do {
      if ((entry.entry_type & kNormalCacheEntry) != 0 &&
          entry.source_url.find(pattern) != std::string::npos)
        cache.DeleteEntry(entry.source_url);  // the result does not matter
      entry = UrlCacheEntry{};
    } while (cache.FindNextEntry(entry));
  }
  cache.FindClose();
}

void ClearProductCache(IUrlCache& cache) {
  for (std::string_view domain : ProductDomains) ClearUrlCache(cache, domain);
}

}  // namespace cobalune
