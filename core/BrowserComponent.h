// What the program asks of the embedded browser, and what the browser tells the program.
// The engine (WebKit) stays behind this seam; the login window and the tests see only this.
#pragma once

#include <cstdint>
#include <string>

#include "AuthQuestion.h"
#include "ChannelOutcome.h"

namespace cobalune {

// Results of the host handler's methods.
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

// The host's answers as the program reads them. The handler's methods carry them as codes whose
// sense reads backwards (S_FALSE: "do what you would do anyway"); the conversions below turn the
// program's choice into the code and back, at the handler's method and where the engine reads it.

// Which context menu a right-click on the page shows.
enum class ContextMenu { kEngineMenu, kNone };
constexpr HRESULT ContextMenuResult(ContextMenu menu) {
  return menu == ContextMenu::kEngineMenu ? S_FALSE : S_OK;
}
// Every answer but S_OK leaves the engine its menu.
constexpr ContextMenu ContextMenuFromResult(HRESULT result) {
  return result == S_OK ? ContextMenu::kNone : ContextMenu::kEngineMenu;
}

// What the host did with an address offered for translation.
enum class UrlTranslation { kUnchanged, kTranslated };
constexpr HRESULT UrlTranslationResult(UrlTranslation translation) {
  return translation == UrlTranslation::kUnchanged ? S_FALSE : S_OK;
}

// Flags of the host information record.
inline constexpr uint32_t DOCHOSTUIFLAG_NO3DBORDER = 0x4;
inline constexpr uint32_t DOCHOSTUIFLAG_SCROLL_NO = 0x8;
inline constexpr uint32_t DOCHOSTUIFLAG_FLAT_SCROLLBAR = 0x80;

// The size the host information record reports: that of the record this one stands for, which
// also holds the double-click action and two style strings.
inline constexpr uint32_t kHostInfoSize = 20;

struct DOCHOSTUIINFO {
  uint32_t cbSize = 0;  // the host sets kHostInfoSize
  uint32_t dwFlags = 0;
};

// Callbacks the browser makes into its host to customise its user interface.
class IDocHostUIHandler {
 public:
  virtual ~IDocHostUIHandler() = default;
  // S_FALSE: the engine shows its own context menu; S_OK: no menu at all
  // (ContextMenuFromResult).
  virtual HRESULT ShowContextMenu() = 0;
  // Called when a document view is set up; the flags are applied to that view.
  virtual HRESULT GetHostInfo(DOCHOSTUIINFO& info) = 0;
  // Called with the target before a link is followed or a window is opened. The URL is never
  // changed: S_FALSE (UrlTranslationResult).
  virtual HRESULT TranslateUrl(const std::string& url) = 0;
  // The page gets no object from the program.
  virtual HRESULT GetExternal(void** dispatch) = 0;
};

// Events the browser raises to the window that owns it.
class IBrowserEvents {
 public:
  virtual ~IBrowserEvents() = default;
  // A document has arrived: it is in view and its own answer is in, though its pictures and
  // scripts may still load (the engine's own error pages included). Once for each document.
  virtual void DocumentComplete() = 0;
  // The page is about to open a new window; the target went to TranslateUrl just before.
  virtual void NewWindow2() = 0;
  // An http or https window the page opened: the desktop started its browser with the address,
  // and does not know yet whether the browser took it. Then NewWindowOpened or NewWindowFailed.
  virtual void NewWindowLaunching(const std::string&) {}
  // An http or https window the page opened: the desktop's browser took its address.
  virtual void NewWindowOpened(const std::string& url) = 0;
  // The desktop could not open that address (no browser registered, its launch failed, or the
  // browser ended with an error before it took the address).
  virtual void NewWindowFailed(const std::string& url) = 0;
  // A server or a proxy asks for a user name and password; the answer goes back to the browser.
  virtual void AuthenticationAsked(const AuthQuestion&) {}
  // The question went with its load (another load started, the engine gave it up).
  virtual void AuthenticationEnded() {}
};

// What Escape's stop did: nothing was loading, a load stopped, or a load of the program's own
// stopped before its page came, so the page from before it stays in view.
enum class StopResult { kNothing, kStopped, kStoppedBeforeItsPage };

// How a load the program starts is waited for when its server stays silent.
enum class SilenceWait {
  kFullBound,       // the whole bound: a channel the user picked, a reload, the last channel
  kMayGiveUpEarly,  // given up early when another channel's server answers (SilenceRule): only
                    // while a failure moves the start-up sequence on to another channel
};

// The calls the program makes.
class IBrowserComponent {
 public:
  virtual ~IBrowserComponent() = default;
  // Starts loading asynchronously; ends in DocumentComplete. A newer navigation supersedes it.
  virtual void Navigate(const std::string& url, SilenceWait wait) = 0;
  void Navigate(const std::string& url) { Navigate(url, SilenceWait::kFullBound); }
  // False until the first document exists.
  virtual bool HasDocument() const = 0;
  // The title of the current document as it was when that document completed.
  virtual std::string DocumentTitle() const = 0;
  // Whether the current document is a blank page (about:blank), which shows nothing.
  virtual bool DocumentIsBlank() const = 0;
  // Moves keyboard focus into the page.
  virtual void FocusDocument() = 0;
  // Loads the page in view again.
  virtual void Reload() = 0;
  // Stops the load in progress.
  virtual StopResult StopLoading() = 0;
  // What became of the current document's load, as it was when that document completed.
  virtual DocumentOutcome Outcome() const = 0;
  // A load of a channel's, or a reload, has not completed its document yet (its page or its
  // failure): the window waits for it.
  virtual bool LoadPending() const = 0;
  // The current document is where a channel's page, already complete, forwarded itself before
  // the user typed anything: it completes that channel's load once more.
  virtual bool DocumentForwarded() const { return false; }
};

}  // namespace cobalune
