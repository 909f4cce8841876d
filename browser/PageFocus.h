// Keyboard focus among the page's own controls, moved by the program. The engine, on this GTK,
// leaves Tab stuck on an invisible element after the page's last control; the window steps the
// focus itself and leaves the page when it has no control left in that direction. The controls
// of the page's frames of its own origin (a login form in a frame) are steps of the round in the
// frame's place; a frame of another origin is one step, since no script of the page's may look
// inside it. Controls that cannot take the focus (disabled, in a disabled fieldset, inert,
// hidden) are no steps.
#pragma once

#include <webkit/webkit.h>

#include <functional>

namespace cobalune {

enum class PageFocusMove {
  kNext,        // the control after the focused one (the first when none is focused)
  kPrevious,    // the one before (the last when none is focused)
  kFirst,       // the page's first control
  kLast,        // its last
  kStartField,  // the page's autofocus field, else its first field, unless one has the focus
};

// Moves the focus in the page; done(true) when a control of the page took it, done(false) when
// the page has none in that direction (or no page answers). done runs from the main loop, and
// never once the cancellable is cancelled (the owner cancels it when it goes). Runs in the
// program's own script world: the page sees nothing of it.
void MovePageFocus(WebKitWebView* view, PageFocusMove move, GCancellable* cancellable,
                   std::function<void(bool)> done);

}  // namespace cobalune
