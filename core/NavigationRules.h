// Which addresses the browser's views may take, decided from the address alone: the documents
// the top-level view shows, the navigations it and its frames may start, the ones the host hears
// of, and what becomes of a window the page opens. The engine layer asks these at each of its
// decisions.
#pragma once

#include <string>
#include <string_view>

namespace cobalune {

// The address's scheme in lower case (a letter, then letters, digits, "+", "-" or "." up to
// the first ":"); empty when it has none.
std::string SchemeOf(std::string_view uri);

// http and https, given a scheme in lower case.
bool IsWebScheme(std::string_view scheme);

// The empty address and about:blank.
bool IsBlankAddress(std::string_view uri);

// The documents the top-level view shows: web pages and the blank page. Anything else (file:,
// custom schemes) is refused.
bool TopLevelMayShow(std::string_view uri);

// Whether a navigation, the view's own or a frame's, may start. Frames may also hold data:,
// blob: and about:srcdoc documents; a top-level one of those is refused when its answer arrives
// (TopLevelMayShow).
bool NavigationMayStart(std::string_view uri);

// Whether the host hears of a navigation the page starts (TranslateUrl): not of the loads the
// page makes for its frames and internals (about:, data:, blob:).
bool HostSeesNavigation(std::string_view uri);

// What becomes of a window the page opens on an address.
enum class NewWindow {
  kAwaitAddress,    // none yet: a hidden view waits for the address the page gives it afterwards
  kDesktopBrowser,  // an http(s) address: the desktop's browser opens it
  kNotOpened,       // any other address: the host hears of it, no window opens anywhere
};
NewWindow NewWindowFor(std::string_view uri);

}  // namespace cobalune
