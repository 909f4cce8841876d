// The engine's cache behind the program's IUrlCache: the disk-cache and memory-cache records of a
// network session's website data. A record's name (its site, such as "cobalune.com") stands for
// the entry's source URL, and every record is an entry of the normal kind.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UrlCache.h"

namespace cobalune {

class WebsiteDataCache final : public IUrlCache {
 public:
  // The kinds of website data that make up the cache.
  static constexpr WebKitWebsiteDataTypes kCacheTypes = static_cast<WebKitWebsiteDataTypes>(
      WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE);

  using Work = std::function<void(IUrlCache& cache)>;
  using Done = std::function<void()>;

  // Fetches the cache records of session, runs work over them, removes the records work deleted,
  // then calls done; everything but work happens in the engine, asynchronously. A failed fetch
  // gives work an empty cache and a failed removal leaves the records: neither is reported, and
  // done is called all the same. Once cancellable (may be null) is cancelled, neither work nor
  // done is called any more.
  static void Clear(WebKitNetworkSession* session, GCancellable* cancellable, Work work, Done done);

  // A snapshot of fetched records. Takes the list and the references in it (as
  // webkit_website_data_manager_fetch_finish gives them).
  explicit WebsiteDataCache(GList* records);
  ~WebsiteDataCache() override;
  WebsiteDataCache(const WebsiteDataCache&) = delete;
  WebsiteDataCache& operator=(const WebsiteDataCache&) = delete;

  // IUrlCache. Deleting an entry marks its record for removal and drops it from later
  // enumerations of the snapshot.
  bool FindFirstEntry(UrlCacheEntry& entry) override;
  bool FindNextEntry(UrlCacheEntry& entry) override;
  void FindClose() override;
  bool DeleteEntry(const std::string& source_url) override;

  // The records deleted so far, in deletion order. The list belongs to the caller (free it with
  // g_list_free); the records in it stay with this object.
  GList* DeletedRecords() const;

 private:
  struct RecordUnref {
    void operator()(WebKitWebsiteData* record) const { webkit_website_data_unref(record); }
  };
  struct Record {
    std::unique_ptr<WebKitWebsiteData, RecordUnref> data;
    std::string name;
    bool deleted = false;
  };

  bool Deliver(UrlCacheEntry& entry);

  std::vector<Record> records_;
  std::vector<WebKitWebsiteData*> deleted_;
  size_t cursor_ = 0;
};

}  // namespace cobalune
