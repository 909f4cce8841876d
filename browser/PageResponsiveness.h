// Watches whether the page's process answers. The engine reports it as not answering a few
// seconds after it stopped answering the user's input; while a page loads, the watch asks the
// page itself, every second, for an answer. When the page still has not answered after the
// bound, it is frozen (a script that never yields). A page that answers again in time is left
// alone.
#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <functional>

#include "GRef.h"

namespace cobalune {

class PageResponsiveness {
 public:
  // frozen runs from the main loop, at most once for each time the page stops answering. The
  // view must outlive this object.
  PageResponsiveness(WebKitWebView* view, std::chrono::milliseconds bound,
                     std::function<void()> frozen);
  ~PageResponsiveness();
  PageResponsiveness(const PageResponsiveness&) = delete;
  PageResponsiveness& operator=(const PageResponsiveness&) = delete;

 private:
  static void OnResponsiveChanged(WebKitWebView* view, GParamSpec*, PageResponsiveness* self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, PageResponsiveness* self);
  static gboolean OnTick(gpointer self);
  static void OnAnswer(GObject* view, GAsyncResult* result, gpointer self);
  // Stopped answering since then: frozen once that lasts the bound.
  void Silent(gint64 since_us);

  WebKitWebView* view_;
  std::chrono::milliseconds bound_;
  std::function<void()> frozen_;
  GRef<GCancellable> alive_;    // cancelled on destruction: a late answer finds nothing
  guint tick_ = 0;              // while a load runs
  gint64 asked_us_ = 0;         // when the question still open was asked; 0: none open
  gint64 silent_since_us_ = 0;  // the engine's report; 0: none
  bool reported_ = false;       // frozen ran for this silence
};

}  // namespace cobalune
