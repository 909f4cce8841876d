// Clearing the product's pages from the browser's cache. The cache is reached through IUrlCache,
// a small interface of our own, so this runs and is tested without a display or an engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cobalune {

// The kind bit of an ordinary cache entry (a page or a file the browser fetched).
inline constexpr uint32_t kNormalCacheEntry = 0x1;

// One cache entry as the enumeration delivers it.
struct UrlCacheEntry {
  std::string source_url;
  uint32_t entry_type = 0;
};

// The browser's URL cache as cache clearing sees it. One enumeration at a time: FindFirstEntry
// starts it, FindNextEntry goes on, FindClose ends it (also when FindFirstEntry found nothing).
// Deleting an entry during the enumeration does not disturb it.
class IUrlCache {
 public:
  virtual ~IUrlCache() = default;
  // The first entry; false when the cache is empty or the enumeration cannot start.
  virtual bool FindFirstEntry(UrlCacheEntry& entry) = 0;
  // The next entry; false at the end, or when the enumeration fails.
  virtual bool FindNextEntry(UrlCacheEntry& entry) = 0;
  virtual void FindClose() = 0;
  // Deletes the entry stored under source_url; false when that did not happen.
  virtual bool DeleteEntry(const std::string& source_url) = 0;
};

// One pass over the whole cache: deletes every entry of the normal kind whose source URL contains
// pattern (letter case counts, any position). Nothing is reported: a failed deletion is skipped,
// an enumeration that fails ends the pass.
void ClearUrlCache(IUrlCache& cache, std::string_view pattern);

// The cache button's work: ClearUrlCache for each of the product's domains, one full pass each,
// in the order of ProductDomains.
void ClearProductCache(IUrlCache& cache);

}  // namespace cobalune
