// The browser's URL cache as the program sees it: an enumeration of entries and deletion by
// source URL. The engine layer implements it over the engine's website data.
#pragma once

#include <cstdint>
#include <string>

namespace cobalune {

// The kind bit of an ordinary cache entry (a page or a file the browser fetched).
inline constexpr uint32_t kNormalCacheEntry = 0x1;

// One cache entry as the enumeration delivers it.
struct UrlCacheEntry {
  std::string source_url;
  uint32_t entry_type = 0;
};

// One enumeration at a time: FindFirstEntry starts it, FindNextEntry goes on, FindClose ends it
// (also when FindFirstEntry found nothing). Deleting an entry during the enumeration does not
// disturb it.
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

}  // namespace cobalune
