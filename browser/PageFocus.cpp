#include "PageFocus.h"

#include <memory>
#include <string>

#include "ScriptWorld.h"

namespace cobalune {

namespace {

// The page's controls in keyboard order (positive tabindex first, then document order), those
// that can take the focus and are seen; the controls of a frame of the page's own origin take
// the frame's place in that order. Then the move. Answers true when a control took it.
constexpr char kScript[] = R"JS(
(function (move) {
  const selector = 'a[href], area[href], button, input, select, textarea, iframe, frame,' +
      ' summary, [tabindex], [contenteditable=""], [contenteditable="true"], audio[controls],' +
      ' video[controls]';
  // A control inside a disabled fieldset matches :disabled; one in an inert part of the page
  // or a closed details element cannot take the focus either.
  const seen = e => !e.matches(':disabled') && e.tabIndex >= 0 && e.type !== 'hidden' &&
      !e.closest('[inert]') && e.getClientRects().length > 0 &&
      getComputedStyle(e).visibility === 'visible';
  // The frame's own document when the page may reach it (same origin), else null.
  const inner = e => {
    if (!e.matches('iframe, frame')) return null;
    try { return e.contentDocument && e.contentDocument.body ? e.contentDocument : null; }
    catch (error) { return null; }
  };
  const controls = (doc, depth) => {
    const all = Array.from(doc.querySelectorAll(selector)).filter(seen);
    const order = all.filter(e => e.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex)
        .concat(all.filter(e => e.tabIndex === 0));
    return order.flatMap(e => {
      const frame = depth < 4 ? inner(e) : null;
      return frame ? controls(frame, depth + 1) : [e];
    });
  };
  // The focused control, looked for inside the frames it lies in.
  const focused = () => {
    let active = document.activeElement;
    for (let depth = 0; active && depth < 4; ++depth) {
      const frame = inner(active);
      if (!frame || !frame.activeElement || frame.activeElement === frame.body) break;
      active = frame.activeElement;
    }
    return active;
  };
  const order = controls(document, 0);
  const active = focused();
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
  return focused() === target;
})
)JS";

// kScript compares its argument with these very words, so both must change together. With a
// control focused, a word the script does not know would end in its last branch and step back.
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

// Carries the callback across the asynchronous call: one for each move, created by MovePageFocus
// and deleted by OnEvaluated.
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
    // A result that is not a boolean counts as no move, as does a script that threw, which leaves
    // no value at all.
    moved = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
  }
  // Must be read before the error is freed. After a cancellation the owner may be gone, so done is
  // dropped; other errors still reach it as false.
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (!cancelled && pending->done) pending->done(moved);
}

}  // namespace

void MovePageFocus(WebKitWebView* view, PageFocusMove move, GCancellable* cancellable,
                   std::function<void(bool)> done) {
  const std::string script = std::string(kScript) + "('" + MoveName(move) + "')";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kScriptWorld, nullptr, cancellable,
                                      OnEvaluated, new Pending{std::move(done)});
}

}  // namespace cobalune
