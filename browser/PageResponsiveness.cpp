/*
 * Times two kinds of silence against one bound: the engine's report that the process does not
 * respond, and a question of its own left open during a load. Either signal handler starts the
 * timer, and OnTick checks both times through Silent and stops the timer when nothing is left to
 * watch. Once frozen_ has run, reported_ holds back further calls until the page answers or a new
 * load starts.
 */
#include "PageResponsiveness.h"

#include <utility>

namespace cobalune {
namespace {

// Silence is checked only on a tick, so a bound of 2500 ms is noticed about 3000 ms after a
// question.
constexpr guint kTickMs = 1000;
// The question lives in a script world of its own: the page sees nothing of it.
constexpr char kWorld[] = "cobalune-responsiveness";

}  // namespace

PageResponsiveness::PageResponsiveness(WebKitWebView* view, std::chrono::milliseconds bound,
                                       std::function<void()> frozen)
    : view_(view),
      bound_(bound),
      frozen_(std::move(frozen)),
      alive_(GRef<GCancellable>::Adopt(g_cancellable_new())) {
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsiveChanged),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
}

PageResponsiveness::~PageResponsiveness() {
  // The callback of an open question still runs after this, with a cancelled error, and must not
  // touch the object.
  g_cancellable_cancel(alive_.get());
  if (tick_) g_source_remove(tick_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void PageResponsiveness::OnResponsiveChanged(WebKitWebView* view, GParamSpec*,
                                             PageResponsiveness* self) {
  const bool answers = webkit_web_view_get_is_web_process_responsive(view);
  // Counts from the engine's report, not from the moment the page went quiet, so the bound comes
  // on top of the engine's own delay.
  self->silent_since_us_ = answers ? 0 : g_get_monotonic_time();
  if (answers) self->reported_ = false;
  if (!answers && !self->tick_) self->tick_ = g_timeout_add(kTickMs, OnTick, self);
}

void PageResponsiveness::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event,
                                       PageResponsiveness* self) {
  if (event == WEBKIT_LOAD_STARTED) {
    // A new process may serve the load: what the old one owed no longer counts.
    self->asked_us_ = 0;
    self->reported_ = false;
    if (!self->tick_) self->tick_ = g_timeout_add(kTickMs, OnTick, self);
  }
}

gboolean PageResponsiveness::OnTick(gpointer data) {
  auto* self = static_cast<PageResponsiveness*>(data);
  if (self->silent_since_us_) self->Silent(self->silent_since_us_);
  if (self->asked_us_) {
    self->Silent(self->asked_us_);
  } else if (webkit_web_view_is_loading(self->view_)) {
    // One question is open at a time; its time stays put while later ticks measure against it.
    self->asked_us_ = g_get_monotonic_time();
    webkit_web_view_evaluate_javascript(self->view_, "0", -1, kWorld, nullptr, self->alive_.get(),
                                        OnAnswer, self);
  }
  const bool watching =
      self->silent_since_us_ || self->asked_us_ || webkit_web_view_is_loading(self->view_);
  if (watching) return G_SOURCE_CONTINUE;
  // Cleared so that the next signal starts a new timer and the destructor does not remove a source
  // already gone.
  self->tick_ = 0;
  return G_SOURCE_REMOVE;
}

void PageResponsiveness::OnAnswer(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  auto value = GRef<JSCValue>::Adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);  // an error is an answer too: the page's process took the question
  // Leaves before data is used: after a cancellation it may point to a destroyed object.
  if (gone) return;
  auto* self = static_cast<PageResponsiveness*>(data);
  self->asked_us_ = 0;
  self->reported_ = false;
}

void PageResponsiveness::Silent(gint64 since_us) {
  // The clock is in microseconds and the bound in milliseconds: 5000 ms is compared as 5000000.
  if (reported_ || g_get_monotonic_time() - since_us < bound_.count() * 1000) return;
  reported_ = true;
  asked_us_ = 0;
  frozen_();
}

}  // namespace cobalune
