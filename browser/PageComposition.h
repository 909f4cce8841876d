// Whether the page's input method is composing: a word typed through an input method (pinyin
// with ibus or fcitx5, say) that it has not committed yet, drawn underlined in the page's
// field. While it is, the keys that edit or end the composition (Tab, Escape, Enter, ...) are
// the input method's first.
#pragma once

#include <webkit/webkit.h>

namespace cobalune {

// True while the view's input method shows a composition in the page. Asked of the engine's
// own input method context in this process, so it is current when a key arrives.
bool PageComposing(WebKitWebView* view);

// Gives a key press to the view's input method, as the view itself would before the page sees
// it; true when the input method used it. For a key the window would take before the view: the
// input method gets it once either way.
bool PageInputMethodTakes(WebKitWebView* view, GdkEvent* key);

}  // namespace cobalune
