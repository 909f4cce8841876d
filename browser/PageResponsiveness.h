// The engine's word on whether the page's process answers, and the bound it is held against.
// The engine reports a page as not answering a few seconds after it stopped answering the user's
// input (and never while the page waits for its user, as in a script dialog). The report goes to
// the owner; the owner asks for the bound to be watched on behalf of a load, and hears back
// after the bound with that load's serial, unless it asked to cancel first.
#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace cobalune {

class PageResponsiveness {
 public:
  using Report = std::function<void(bool answers)>;
  using BoundPassed = std::function<void(uint64_t serial)>;

  // The view must outlive this object.
  PageResponsiveness(WebKitWebView* view, std::chrono::milliseconds bound, Report report,
                     BoundPassed passed);
  ~PageResponsiveness();
  PageResponsiveness(const PageResponsiveness&) = delete;
  PageResponsiveness& operator=(const PageResponsiveness&) = delete;

  // Starts the bound for the load; replaces one running.
  void Watch(uint64_t serial);
  void Cancel();

 private:
  static void OnResponsiveChanged(WebKitWebView* view, GParamSpec*, PageResponsiveness* self);
  static gboolean OnBound(gpointer self);

  WebKitWebView* view_;
  std::chrono::milliseconds bound_;
  Report report_;
  BoundPassed passed_;
  guint timer_ = 0;
  uint64_t serial_ = 0;
};

}  // namespace cobalune
