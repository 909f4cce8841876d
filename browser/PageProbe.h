// Asks the page in view, while a load of the program's is on its way, whether its process still
// answers: a small script in the program's own script world, again shortly after each answer.
// A page process busy in a script of its own takes no new load and tells nobody; nor does the
// engine notice while nobody types. The answer also says how far the document has been parsed,
// which is the page's own progress: a picture's bytes are not.
#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "GRef.h"

namespace cobalune {

class PageProbe {
 public:
  // answered: the page answered (length: its document's size so far), or, after the bound, has
  // not (length 0). No answer is reported once; the answer that ends it, if it ever comes, is
  // reported again as answered.
  using Report = std::function<void(uint64_t serial, bool answered, uint64_t length)>;

  // The view must outlive this object.
  PageProbe(WebKitWebView* view, std::chrono::milliseconds bound, Report report);
  ~PageProbe();
  PageProbe(const PageProbe&) = delete;
  PageProbe& operator=(const PageProbe&) = delete;

  // Starts asking on behalf of the load; replaces the questions asked for another.
  void Watch(uint64_t serial);
  void Stop();

 private:
  struct Question;
  void Ask();
  void AskLater();
  void Answered(uint64_t length);
  static gboolean OnAskAgain(gpointer self);
  static gboolean OnBound(gpointer self);
  static void OnReply(GObject* view, GAsyncResult* result, gpointer question);

  WebKitWebView* view_;
  std::chrono::milliseconds bound_;
  std::chrono::milliseconds interval_;
  Report report_;
  uint64_t serial_ = 0;
  GRef<GCancellable> asking_;  // the question out, cancelled when it is no longer wanted
  guint again_ = 0;
  guint bound_timer_ = 0;
};

}  // namespace cobalune
