// The page is drawn from the engine's first document on. Before it the view holds only the
// engine's empty surface: drawing that shows a white box (a flash in a dark theme), and its first
// paint, the dearest the window makes, would land on the window's thread just as a failed
// channel's successor waits for its go-ahead, holding the failover up.
#pragma once

#include <webkit/webkit.h>

namespace cobalune {

// Leaves the view undrawn (it keeps its place, its focus and its page) until a document commits.
void DrawFromFirstDocument(WebKitWebView* view);

}  // namespace cobalune
