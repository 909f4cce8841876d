#include "PageProbe.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "ScriptWorld.h"

namespace cobalune {
namespace {

// The document's size so far: it grows as the parser gets the page's own bytes.
constexpr char kQuestion[] =
    "document.documentElement ? document.documentElement.outerHTML.length : 0";
constexpr std::chrono::milliseconds kLongestInterval{1000};

}  // namespace

struct PageProbe::Question {
  PageProbe* probe;
  GRef<GCancellable> cancellable;
};

PageProbe::PageProbe(WebKitWebView* view, std::chrono::milliseconds bound, Report report)
    : view_(view),
      bound_(bound),
      interval_(std::min(kLongestInterval, bound / 3)),
      report_(std::move(report)) {}

PageProbe::~PageProbe() {
  Stop();
}

void PageProbe::Watch(uint64_t serial) {
  Stop();
  serial_ = serial;
  // The first question waits too: a page that has just come needs no asking yet.
  again_ = g_timeout_add(static_cast<guint>(interval_.count()), OnAskAgain, this);
}

void PageProbe::Stop() {
  if (asking_) g_cancellable_cancel(asking_.get());
  asking_ = {};
  if (again_) g_source_remove(again_);
  if (bound_timer_) g_source_remove(bound_timer_);
  again_ = bound_timer_ = 0;
  serial_ = 0;
}

gboolean PageProbe::OnAskAgain(gpointer data) {
  auto* self = static_cast<PageProbe*>(data);
  self->again_ = 0;
  self->Ask();
  return G_SOURCE_REMOVE;
}

void PageProbe::Ask() {
  asking_ = GRef<GCancellable>::Adopt(g_cancellable_new());
  auto* question = new Question{this, GRef<GCancellable>::Ref(asking_.get())};
  webkit_web_view_evaluate_javascript(view_, kQuestion, -1, kScriptWorld, nullptr, asking_.get(),
                                      OnReply, question);
  bound_timer_ = g_timeout_add(static_cast<guint>(bound_.count()), OnBound, this);
}

gboolean PageProbe::OnBound(gpointer data) {
  auto* self = static_cast<PageProbe*>(data);
  self->bound_timer_ = 0;
  // The question stays out: its answer, when it comes, says the page is back.
  self->report_(self->serial_, false, 0);  // may stop or destroy this object
  return G_SOURCE_REMOVE;
}

void PageProbe::OnReply(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  GError* error = nullptr;
  auto value = GRef<JSCValue>::Adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const bool cancelled = g_cancellable_is_cancelled(question->cancellable.get());
  const bool failed = error != nullptr;
  g_clear_error(&error);
  if (cancelled) return;
  // A page gone or replaced meanwhile told nothing: the next page is asked in its turn.
  if (failed) return question->probe->AskLater();
  uint64_t length = 0;
  if (value && jsc_value_is_number(value.get()))
    length = static_cast<uint64_t>(std::max(0.0, jsc_value_to_double(value.get())));
  question->probe->Answered(length);
}

void PageProbe::AskLater() {
  asking_ = {};
  if (bound_timer_) g_source_remove(bound_timer_);
  bound_timer_ = 0;
  again_ = g_timeout_add(static_cast<guint>(interval_.count()), OnAskAgain, this);
}

void PageProbe::Answered(uint64_t length) {
  AskLater();
  report_(serial_, true, length);  // may stop or destroy this object
}

}  // namespace cobalune
