#include "PageFocus.h"

#include <memory>
#include <string>

namespace cobalune {

namespace {

constexpr char kWorld[] = "cobalune";

// The page's controls in keyboard order (positive tabindex first, then document order), those
// that can take the focus and are seen; then the move. Answers true when a control took it.
constexpr char kScript[] = R"JS(
(function (move) {
  const selector = 'a[href], area[href], button, input, select, textarea, iframe, summary,' +
      ' [tabindex], [contenteditable=""], [contenteditable="true"], audio[controls],' +
      ' video[controls]';
  const seen = e => !e.disabled && e.tabIndex >= 0 && e.type !== 'hidden' &&
      e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';
  const all = Array.from(document.querySelectorAll(selector)).filter(seen);
  const order = all.filter(e => e.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex)
      .concat(all.filter(e => e.tabIndex === 0));
  const active = document.activeElement;
  const at = order.indexOf(active);
  let target = null;
  if (move === 'start') {
    if (at >= 0) return true;
    const fields = order.filter(e => e.matches('input, select, textarea'));
    target = order.find(e => e.autofocus) || fields[0] || order[0] || null;
  } else if (move === 'first' || (move === 'next' && at < 0)) {
    target = order[0];
  } else if (move === 'last' || (move === 'previous' && at < 0)) {
    target = order[order.length - 1];
  } else {
    target = order[move === 'next' ? at + 1 : at - 1];
  }
  if (!target) {
    if (active && active !== document.body) active.blur();
    return false;
  }
  target.focus();
  if (target.select && target.matches('input')) target.select();
  return document.activeElement === target;
})
)JS";

const char* MoveName(PageFocusMove move) {
  switch (move) {
    case PageFocusMove::kNext:
      return "next";
    case PageFocusMove::kPrevious:
      return "previous";
    case PageFocusMove::kFirst:
      return "first";
    case PageFocusMove::kLast:
      return "last";
    case PageFocusMove::kStartField:
      return "start";
  }
  return "next";
}

struct Pending {
  std::function<void(bool)> done;
};

void OnEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool moved = false;
  if (value) {
    moved = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
  }
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (!cancelled && pending->done) pending->done(moved);
}

}  // namespace

void MovePageFocus(WebKitWebView* view, PageFocusMove move, GCancellable* cancellable,
                   std::function<void(bool)> done) {
  const std::string script = std::string(kScript) + "('" + MoveName(move) + "')";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kWorld, nullptr, cancellable,
                                      OnEvaluated, new Pending{std::move(done)});
}

}  // namespace cobalune
