/*
 * Clears chosen records from the engine's cache in two asynchronous calls, with the caller's
 * choice made in between. Clear starts the fetch, OnFetched wraps the result in a snapshot and
 * runs work on it, and OnRemoved ends the job if anything was marked. One heap-allocated Clearing
 * travels along as the callbacks' user data, and each callback takes it back into a unique_ptr
 * first. The snapshot removes nothing from the engine itself: it only keeps marks, which
 * DeletedRecords turns into a list.
 */
#include "WebsiteDataCache.h"

#include <utility>

#include "GRef.h"

namespace cobalune {

namespace {

// One clearing on its way through the engine's two asynchronous calls.
struct Clearing {
  GRef<WebKitWebsiteDataManager> manager;
  GRef<GCancellable> cancellable;
  WebsiteDataCache::Work work;
  WebsiteDataCache::Done done;

  bool Cancelled() const { return cancellable && g_cancellable_is_cancelled(cancellable.get()); }
};

void Finish(std::unique_ptr<Clearing> clearing) {
  if (!clearing->Cancelled()) clearing->done();
}

void OnRemoved(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Clearing> clearing(static_cast<Clearing*>(data));
  GError* error = nullptr;
  webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
  GErrorPtr ignored(error);  // a failed removal is not reported
  Finish(std::move(clearing));
}

void OnFetched(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Clearing> clearing(static_cast<Clearing*>(data));
  GError* error = nullptr;
  GList* records =
      webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
  GErrorPtr ignored(error);  // a failed fetch is an empty cache
  WebsiteDataCache cache(records);
  // Tested only once the snapshot owns the records, so that this early return still releases them.
  if (clearing->Cancelled()) return;

  clearing->work(cache);
  GList* chosen = cache.DeletedRecords();
  if (!chosen) return Finish(std::move(clearing));
  // The engine copies what it needs of the records before the call returns.
  WebKitWebsiteDataManager* manager = clearing->manager.get();
  // Read out before the call: release() empties clearing, and the order in which arguments are
  // evaluated is unspecified.
  GCancellable* cancellable = clearing->cancellable.get();
  webkit_website_data_manager_remove(manager, WebsiteDataCache::kCacheTypes, chosen, cancellable,
                                     OnRemoved, clearing.release());
  g_list_free(chosen);
}

}  // namespace

void WebsiteDataCache::Clear(WebKitNetworkSession* session, GCancellable* cancellable, Work work,
                             Done done) {
  auto clearing = std::make_unique<Clearing>();
  clearing->manager =
      GRef<WebKitWebsiteDataManager>::Ref(webkit_network_session_get_website_data_manager(session));
  clearing->cancellable = GRef<GCancellable>::Ref(cancellable);
  clearing->work = std::move(work);
  clearing->done = std::move(done);
  WebKitWebsiteDataManager* manager = clearing->manager.get();
  webkit_website_data_manager_fetch(manager, kCacheTypes, cancellable, OnFetched,
                                    clearing.release());
}

WebsiteDataCache::WebsiteDataCache(GList* records) {
  for (GList* item = records; item; item = item->next) {
    auto* data = static_cast<WebKitWebsiteData*>(item->data);
    const char* name = webkit_website_data_get_name(data);
    records_.push_back({std::unique_ptr<WebKitWebsiteData, RecordUnref>(data), name ? name : ""});
  }
  // Frees the list cells alone; the references now belong to records_.
  g_list_free(records);
}

WebsiteDataCache::~WebsiteDataCache() = default;

bool WebsiteDataCache::Deliver(UrlCacheEntry& entry) {
  while (cursor_ < records_.size() && records_[cursor_].deleted) ++cursor_;
  if (cursor_ >= records_.size()) return false;
  entry.source_url = records_[cursor_].name;
  entry.entry_type = kNormalCacheEntry;
  return true;
}

bool WebsiteDataCache::FindFirstEntry(UrlCacheEntry& entry) {
  cursor_ = 0;
  return Deliver(entry);
}

bool WebsiteDataCache::FindNextEntry(UrlCacheEntry& entry) {
  // The cursor still stands on the entry delivered last, even if that one was deleted meanwhile.
  // With A, B and C, where A and B are deleted after A was delivered, it steps to 1 and Deliver
  // skips on to C.
  if (cursor_ < records_.size()) ++cursor_;
  return Deliver(entry);
}

void WebsiteDataCache::FindClose() {
  cursor_ = records_.size();
}

// Marks every record of that name, and returns false when none is left unmarked.
bool WebsiteDataCache::DeleteEntry(const std::string& source_url) {
  bool found = false;
  for (Record& record : records_) {
    if (record.deleted || record.name != source_url) continue;
    record.deleted = true;
    deleted_.push_back(record.data.get());
    found = true;
  }
  return found;
}

GList* WebsiteDataCache::DeletedRecords() const {
  GList* list = nullptr;
  // Prepending in reverse keeps the deletion order: for A then B, B goes in first and A lands
  // before it.
  for (auto it = deleted_.rbegin(); it != deleted_.rend(); ++it) list = g_list_prepend(list, *it);
  return list;
}

}  // namespace cobalune
