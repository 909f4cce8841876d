#include "PageResponsiveness.h"

#include <utility>

namespace cobalune {

PageResponsiveness::PageResponsiveness(WebKitWebView* view, std::chrono::milliseconds bound,
                                       Report report, BoundPassed passed)
    : view_(view), bound_(bound), report_(std::move(report)), passed_(std::move(passed)) {
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsiveChanged),
                   this);
}

PageResponsiveness::~PageResponsiveness() {
  Cancel();
  g_signal_handlers_disconnect_by_data(view_, this);
}

void PageResponsiveness::Watch(uint64_t serial) {
  Cancel();
  serial_ = serial;
  timer_ = g_timeout_add(static_cast<guint>(bound_.count()), OnBound, this);
}

void PageResponsiveness::Cancel() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

void PageResponsiveness::OnResponsiveChanged(WebKitWebView* view, GParamSpec*,
                                             PageResponsiveness* self) {
  self->report_(webkit_web_view_get_is_web_process_responsive(view));
}

gboolean PageResponsiveness::OnBound(gpointer data) {
  auto* self = static_cast<PageResponsiveness*>(data);
  self->timer_ = 0;
  self->passed_(self->serial_);  // may destroy this object
  return G_SOURCE_REMOVE;
}

}  // namespace cobalune
