// The windows a page opens: a window on an http(s) address goes to the desktop's browser,
// within the window limit; one opened without an address waits in a hidden view for the address
// the page gives it afterwards. The engine class owns one of these for its view.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "BrowserComponent.h"
#include "GRef.h"
#include "RefusalTally.h"
#include "WindowLimit.h"

namespace cobalune {

class PageWindows {
 public:
  // Windows the page opened without an address that wait for one (window.open() and then
  // w.location = ...); more are refused.
  static constexpr size_t kMaxBlankWindows = 4;
  // How long such a window may wait for its address before it is dropped.
  static constexpr guint kBlankWindowSeconds = 5;

  // Catches the windows the view's page opens. The view and both references must outlive this
  // object.
  PageWindows(WebKitWebView* view, IBrowserEvents& events, IDocHostUIHandler& host);
  ~PageWindows();
  PageWindows(const PageWindows&) = delete;
  PageWindows& operator=(const PageWindows&) = delete;

  // The channels' hosts (the settings' ChannelHosts, which must outlive this object): a window
  // on one of them is no hand-off.
  void SetChannelHosts(const std::vector<std::string>& hosts) {
    window_limit_.SetChannelHosts(hosts);
  }
  // The view shows a new document.
  void NewDocument();
  // No more windows are caught and no more events raised; the hidden views are dropped.
  // Launches already under way still hand their address over.
  void Stop();

  // Whether the view is one of the hidden views.
  bool OwnsView(WebKitWebView* view) const;
  // Windows the page opened without an address that have not been given one yet.
  size_t PendingBlankWindows() const { return blank_windows_.size(); }
  // Their hidden views.
  std::vector<WebKitWebView*> BlankWindowViews() const;

 private:
  // A hidden view for a window opened without an address, until its first navigation.
  struct BlankWindow {
    GRef<WebKitWebView> view;
    bool user_gesture = false;  // a click or key press opened it
    guint expiry = 0;           // the timer that drops it when no address comes
  };

  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action,
                             PageWindows* self);
  static gboolean OnBlankWindowPolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, PageWindows* self);
  static void OnBlankWindowClose(WebKitWebView* view, PageWindows* self);
  static gboolean OnBlankWindowExpired(gpointer data);

  void ForgetBlankWindow(WebKitWebView* view);
  // One line for the refusals of the page the log has not told one by one.
  void LogUntoldRefusals();
  // Unless the window limit holds it back: records the target, raises NewWindow2 and gives an
  // http(s) target to the desktop's browser. The window may close itself in NewWindow2 and
  // destroy this object: nothing of `this` is used after that call.
  void OpenWindowOutside(const std::string& uri, bool user_gesture);

  WebKitWebView* view_;
  IBrowserEvents& events_;
  IDocHostUIHandler& host_;
  GRef<GCancellable> cancellable_;  // cancelled when stopped: late replies find no object
  std::vector<BlankWindow> blank_windows_;
  WindowLimit window_limit_;
  RefusalTally refusals_;  // of the current document
};

}  // namespace cobalune
