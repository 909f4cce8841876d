// Cache clearing over a scripted cache: which entries go, which stay, and the three passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CacheClearing.h"
#include "Utils.h"

namespace cobalune {
namespace {

// Runs the cache-clearing functions against an in-memory cache and checks what they delete and in
// what order they call it. Each test adds entries, sets any failure switch it needs, makes one
// clearing call, then compares the call log or the attempted, deleted and remaining URLs. The fake
// keeps its enumeration state between calls, so one enumeration must be closed before the next
// starts. Expectations inside the fake fail the running test when that order is broken.
constexpr uint32_t kStickyEntry = 0x4;
constexpr uint32_t kCookieEntry = 0x100000;
constexpr uint32_t kHistoryEntry = 0x200000;

// A cache that behaves like the system's: deleted entries leave the enumeration in progress and
// later ones. Every call is logged.
class FakeCache : public IUrlCache {
 public:
  void Add(const std::string& url, uint32_t type = kNormalCacheEntry) {
    entries_.push_back({url, type, false});
  }

  bool FindFirstEntry(UrlCacheEntry& entry) override {
    log.push_back("first");
    EXPECT_FALSE(open_) << "an enumeration was left open";
    // The enumeration counts as open even when the start fails, so the caller has to call
    // FindClose then too; otherwise the next start fails the check above.
    open_ = true;
    delivered_ = 0;
    cursor_ = 0;
    if (fail_first) return false;
    return Deliver(entry);
  }
  bool FindNextEntry(UrlCacheEntry& entry) override {
    log.push_back("next");
    EXPECT_TRUE(open_);
    // Steps off the entry delivered last, whether or not it has been deleted meanwhile. Deletion
    // only sets a flag and never shifts the vector, so this step cannot jump over a live entry.
    ++cursor_;
    return Deliver(entry);
  }
  void FindClose() override {
    log.push_back("close");
    EXPECT_TRUE(open_);
    open_ = false;
  }
  bool DeleteEntry(const std::string& source_url) override {
    log.push_back("delete " + source_url);
    // Recorded before the refusal, so attempted also holds failed deletions, while deleted holds
    // only those that worked.
    attempted.push_back(source_url);
    if (refuse_delete == source_url) return false;
    for (Entry& entry : entries_) {
      // Marks one live entry per call. If the same URL was added twice, the second copy stays
      // until another call.
      if (!entry.deleted && entry.url == source_url) {
        entry.deleted = true;
        deleted.push_back(source_url);
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> Remaining() const {
    std::vector<std::string> urls;
    for (const Entry& entry : entries_)
      if (!entry.deleted) urls.push_back(entry.url);
    return urls;
  }
  int Count(const std::string& call) const {
    int count = 0;
    for (const std::string& line : log) count += line == call;
    return count;
  }

  bool fail_first = false;
  int fail_after = -1;  // the enumeration fails after this many entries
  std::string refuse_delete;
  std::vector<std::string> log;
  std::vector<std::string> attempted;
  std::vector<std::string> deleted;

 private:
  struct Entry {
    std::string url;
    uint32_t type;
    bool deleted;
  };

  // Serves both find calls. On false, entry is untouched and no entry line is logged, whether the
  // list ran out or fail_after stopped it.
  bool Deliver(UrlCacheEntry& entry) {
    while (cursor_ < entries_.size() && entries_[cursor_].deleted) ++cursor_;
    if (cursor_ >= entries_.size()) return false;
    // The count restarts at 0 with each enumeration, so the limit is per pass. With fail_after at
    // 2, two entries are delivered and the third request fails; a negative value switches the
    // limit off.
    if (fail_after >= 0 && delivered_ >= fail_after) return false;
    ++delivered_;
    entry.source_url = entries_[cursor_].url;
    entry.entry_type = entries_[cursor_].type;
    log.push_back("entry " + entry.source_url);
    return true;
  }

  std::vector<Entry> entries_;
  size_t cursor_ = 0;
  int delivered_ = 0;
  bool open_ = false;
};

using Urls = std::vector<std::string>;

TEST(CacheClearing, EmptyCacheDeletesNothingAndClosesEachPass) {
  FakeCache cache;
  ClearProductCache(cache);
  EXPECT_TRUE(cache.attempted.empty());
  EXPECT_EQ(cache.log, Urls({"first", "close", "first", "close", "first", "close"}));
}

TEST(CacheClearing, FailedStartStillClosesTheEnumeration) {
  FakeCache cache;
  cache.Add("http://www.cobalune.com/ClientLogin.aspx");
  cache.fail_first = true;
  ClearUrlCache(cache, "cobalune.com");
  EXPECT_EQ(cache.log, Urls({"first", "close"}));
  EXPECT_TRUE(cache.attempted.empty());
}

TEST(CacheClearing, DeletesUrlsMentioningTheDomainAnywhere) {
  FakeCache cache;
  cache.Add("http://www.cobalune.com/ClientLogin.aspx");
  cache.Add("http://127.0.0.1/other.html");
  cache.Add("http://search.example/go?to=http%3A%2F%2Fwww.cobalune.com%2F");  // in the query
  cache.Add("http://mirror.example/cobalune.com/logo.png");                   // in the path
  cache.Add("https://cobalune.company.example/");  // the domain's text inside another name
  cache.Add("http://cobalune.org/");
  ClearUrlCache(cache, "cobalune.com");
  // The match is on plain text, which explains the last one: "cobalune.company" begins with
  // "cobalune.com". Percent-encoding leaves the domain itself readable in the search URL.
  EXPECT_EQ(cache.deleted, Urls({"http://www.cobalune.com/ClientLogin.aspx",
                                 "http://search.example/go?to=http%3A%2F%2Fwww.cobalune.com%2F",
                                 "http://mirror.example/cobalune.com/logo.png",
                                 "https://cobalune.company.example/"}));
  EXPECT_EQ(cache.Remaining(), Urls({"http://127.0.0.1/other.html", "http://cobalune.org/"}));
}

TEST(CacheClearing, OtherLetterCaseIsNotDeleted) {
  FakeCache cache;
  cache.Add("http://www.Cobalune.com/ClientLogin.aspx");
  cache.Add("HTTP://WWW.COBALUNE.CN/CLIENTLOGIN.ASPX");
  cache.Add("http://www.cobalune.NET/");
  ClearProductCache(cache);
  EXPECT_TRUE(cache.attempted.empty());
  EXPECT_EQ(cache.Remaining().size(), 3u);
}

TEST(CacheClearing, EntriesWithoutTheNormalBitAreNeverDeleted) {
  FakeCache cache;
  cache.Add("Cookie:user@cobalune.com/", kCookieEntry);
  cache.Add("Visited: user@http://www.cobalune.cn/ClientLogin.aspx", kHistoryEntry);
  cache.Add("http://www.cobalune.net/sticky.css", kStickyEntry);
  cache.Add("http://www.cobalune.com/none.js", 0);
  // Has both bits and is deleted: what counts is that the normal bit is set, not that the type
  // equals it.
  cache.Add("http://www.cobalune.cn/pinned.js", kNormalCacheEntry | kStickyEntry);
  ClearProductCache(cache);
  EXPECT_EQ(cache.deleted, Urls({"http://www.cobalune.cn/pinned.js"}));
  EXPECT_EQ(
      cache.Remaining(),
      Urls({"Cookie:user@cobalune.com/", "Visited: user@http://www.cobalune.cn/ClientLogin.aspx",
            "http://www.cobalune.net/sticky.css", "http://www.cobalune.com/none.js"}));
}

TEST(CacheClearing, ThreeFullPassesInDomainOrder) {
  // The log below depends on this order, so a changed list stops the test here rather than in a
  // long mismatch.
  ASSERT_EQ(ProductDomains[0], "cobalune.com");
  ASSERT_EQ(ProductDomains[1], "cobalune.cn");
  ASSERT_EQ(ProductDomains[2], "cobalune.net");
  FakeCache cache;
  cache.Add("http://www.cobalune.net/a");
  cache.Add("http://www.cobalune.cn/b");
  cache.Add("http://other.example/c");
  cache.Add("http://www.cobalune.com/d");
  ClearProductCache(cache);
  // The product entries were added in reverse domain order, so deletions come as d, b, a only if
  // each domain gets its own walk. A single walk testing all three domains would give a, b, d.
  EXPECT_EQ(cache.log, Urls({
                           // cobalune.com: the whole cache
                           "first",
                           "entry http://www.cobalune.net/a",
                           "next",
                           "entry http://www.cobalune.cn/b",
                           "next",
                           "entry http://other.example/c",
                           "next",
                           "entry http://www.cobalune.com/d",
                           "delete http://www.cobalune.com/d",
                           "next",
                           "close",
                           // cobalune.cn: what is left
                           "first",
                           "entry http://www.cobalune.net/a",
                           "next",
                           "entry http://www.cobalune.cn/b",
                           "delete http://www.cobalune.cn/b",
                           "next",
                           "entry http://other.example/c",
                           "next",
                           "close",
                           // cobalune.net
                           "first",
                           "entry http://www.cobalune.net/a",
                           "delete http://www.cobalune.net/a",
                           "next",
                           "entry http://other.example/c",
                           "next",
                           "close",
                       }));
  EXPECT_EQ(cache.Remaining(), Urls({"http://other.example/c"}));
}

TEST(CacheClearing, AnEntryNamingTwoDomainsGoesInTheFirstMatchingPass) {
  FakeCache cache;
  cache.Add("http://www.cobalune.cn/jump?to=www.cobalune.com");
  ClearProductCache(cache);
  // The com pass comes first and removes it, so the cn pass no longer sees it and there is one
  // attempt, not two.
  EXPECT_EQ(cache.attempted, Urls({"http://www.cobalune.cn/jump?to=www.cobalune.com"}));
  EXPECT_TRUE(cache.Remaining().empty());
}

TEST(CacheClearing, AFailedDeletionIsSkippedAndTriedAgainByALaterPass) {
  FakeCache cache;
  cache.Add("http://www.cobalune.com/locked?from=cobalune.net");
  cache.Add("http://www.cobalune.com/free");
  cache.refuse_delete = "http://www.cobalune.com/locked?from=cobalune.net";
  ClearProductCache(cache);
  // The com pass tries the locked entry and carries on to the free one; the net pass then meets
  // the locked one again through its query. The cn pass makes no attempt because neither URL
  // contains cobalune.cn.
  EXPECT_EQ(cache.attempted, Urls({"http://www.cobalune.com/locked?from=cobalune.net",
                                   "http://www.cobalune.com/free",
                                   "http://www.cobalune.com/locked?from=cobalune.net"}));
  EXPECT_EQ(cache.Remaining(), Urls({"http://www.cobalune.com/locked?from=cobalune.net"}));
  EXPECT_EQ(cache.Count("close"), 3);
}

TEST(CacheClearing, AnEnumerationThatEndsEarlyEndsThePass) {
  FakeCache cache;
  cache.Add("http://www.cobalune.com/1");
  cache.Add("http://www.cobalune.com/2");
  cache.Add("http://www.cobalune.com/3");
  cache.fail_after = 2;
  ClearUrlCache(cache, "cobalune.com");
  // The third request is refused although the last entry is still live, so it stays. Deleting the
  // first two does not lower the delivered count.
  EXPECT_EQ(cache.deleted, Urls({"http://www.cobalune.com/1", "http://www.cobalune.com/2"}));
  EXPECT_EQ(cache.Count("close"), 1);
}

}  // namespace
}  // namespace cobalune
