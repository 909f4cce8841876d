// The engine layer: the browser component the login window relies on, over WebKitWebView.
// The WebKit calls stay in here; the program sees IBrowserComponent, its events arrive
// through IBrowserEvents and the host handler customises the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrowserComponent.h"
#include "CaretBlink.h"
#include "FailureTitles.h"
#include "GRef.h"
#include "LoadWatch.h"
#include "PageFocus.h"
#include "SilenceRule.h"
#include "WindowLimit.h"

namespace cobalune {

class WebKitBrowser final : public IBrowserComponent {
 public:
  // Windows the page opened without an address that wait for one (window.open() and then
  // w.location = ...); more are refused.
  static constexpr size_t kMaxBlankWindows = 4;
  // How long such a window may wait for its address before it is dropped.
  static constexpr guint kBlankWindowSeconds = 5;

  // Both references must outlive the browser. The bounds limit how long a load the program
  // started waits for a silent server.
  WebKitBrowser(IBrowserEvents& events, IDocHostUIHandler& host, const LoadBounds& bounds = {});
  ~WebKitBrowser() override;
  WebKitBrowser(const WebKitBrowser&) = delete;
  WebKitBrowser& operator=(const WebKitBrowser&) = delete;

  void Navigate(const std::string& url) override;
  bool HasDocument() const override { return has_document_; }
  std::string DocumentTitle() const override { return title_; }
  // Gives the view the focus and, unless one of the page's controls has it, puts it in the
  // page's autofocus field, else its first field, so that typing reaches the page at once.
  void FocusDocument() override;
  // Moves the focus among the page's controls (PageFocus.h); done never runs after the browser
  // is gone.
  void MoveFocus(PageFocusMove move, std::function<void(bool)> done) {
    MovePageFocus(view_.get(), move, cancellable_.get(), std::move(done));
  }
  // The page's zoom, 1.0 for its own size.
  void SetZoom(double level) { webkit_web_view_set_zoom_level(view_.get(), level); }

  // The channels' addresses. When a load of one of them stays silent, the servers of the others
  // are asked whether the network works; if one answers, the silent load is given up early.
  void SetChannelAddresses(std::vector<std::string> addresses) {
    channel_addresses_ = std::move(addresses);
  }
  // The channels' hosts (the settings' ChannelHosts, which must outlive the browser): a window
  // the page opens on one of them is no hand-off.
  void SetChannelHosts(const std::vector<std::string>& hosts) {
    window_limit_.SetChannelHosts(hosts);
  }

  // The window showing the page is gone: the page is stopped for good and no more events are
  // raised. Launches already under way still hand their address over.
  void Detach();

  // The web view, a child widget for the window to place. The browser keeps a reference.
  GtkWidget* Widget() const { return GTK_WIDGET(view_.get()); }

  // For tests and diagnostics.
  WebKitWebView* View() const { return view_.get(); }
  // The address of the current document (or of the one loading).
  std::string Uri() const;
  // The host flags applied to the current document view.
  uint32_t AppliedHostFlags() const { return applied_flags_; }
  // Whether the page's text cursor has stopped blinking for want of input.
  bool CaretBlinkPaused() const { return caret_blink_->Paused(); }
  // Windows the page opened without an address that have not been given one yet.
  size_t PendingBlankWindows() const { return blank_windows_.size(); }
  // Their hidden views.
  std::vector<WebKitWebView*> BlankWindowViews() const {
    std::vector<WebKitWebView*> views;
    for (const BlankWindow& window : blank_windows_) views.push_back(window.view.get());
    return views;
  }

 private:
  // The state of the top-level load in progress.
  struct Load {
    uint64_t serial = 0;
    bool failed = false;              // load-failed came; its LOAD_FINISHED is no document
    int http_status = 0;              // of the main resource, 0 when there was none
    bool measure_body = false;        // an HTTP error answer of unknown length
    std::optional<LoadFailure> held;  // a short HTTP error answer held back for the error page
    bool watched = false;             // a load the program started (Navigate), watched for silence
    bool refused_answer = false;      // its answer was no page (a download)
  };
  // A hidden view for a window opened without an address, until its first navigation.
  struct BlankWindow {
    GRef<WebKitWebView> view;
    bool user_gesture = false;  // a click or key press opened it
    guint expiry = 0;           // the timer that drops it when no address comes
  };

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, WebKitBrowser* self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                               GError* error, WebKitBrowser* self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, WebKitBrowser* self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action,
                             WebKitBrowser* self);
  static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu,
                                WebKitHitTestResult* hit, WebKitBrowser* self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     WebKitBrowser* self);
  static void OnTitleChanged(WebKitWebView* view, GParamSpec* pspec, WebKitBrowser* self);
  static void OnDownloadStarted(WebKitNetworkSession* session, WebKitDownload* download,
                                WebKitBrowser* self);
  static gboolean OnBlankWindowPolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, WebKitBrowser* self);
  static void OnBlankWindowClose(WebKitWebView* view, WebKitBrowser* self);
  // A launch of the desktop's browser has completed: NewWindowOpened or NewWindowFailed,
  // unless the browser is gone or detached by then.
  static void OnLaunched(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean OnBlankWindowExpired(gpointer data);
  static void OnTitleRead(GObject* source, GAsyncResult* result, gpointer data);
  static void OnBodyRead(GObject* source, GAsyncResult* result, gpointer data);
  static void OnProgress(WebKitWebView* view, GParamSpec* pspec, WebKitBrowser* self);

  bool DecideNavigation(WebKitNavigationPolicyDecision* decision);
  bool DecideResponse(WebKitResponsePolicyDecision* decision);
  void LoadFinished();
  void SetUpDocumentView();
  void ApplyHostFlags(uint32_t flags);
  void ShowErrorPage(const std::string& uri, LoadFailure failure);
  void CompleteDocument(uint64_t serial);
  bool TakeOwnNavigation(const std::string& uri);
  void DisconnectAll();
  void ForgetBlankWindow(WebKitWebView* view);
  bool OwnsView(WebKitWebView* view) const;
  // Unless the window limit holds it back: records the target, raises NewWindow2 and gives an
  // http(s) target to the desktop's browser. The window may close itself in NewWindow2 and
  // destroy this object: nothing of `this` is used after that call.
  void OpenWindowOutside(const std::string& uri, bool user_gesture);
  // The watched load of the program's own, past its start.
  bool Watching() const { return load_.watched && !awaiting_own_start_; }
  std::vector<std::string> OtherChannels() const;
  void GiveUpSilentLoad(GiveUpReason reason);
  // Ends the current load with a document that has no page behind it (the page process keeps
  // ending): the window judges it by its title.
  void CompleteWithoutPage(std::string title);

  IBrowserEvents& events_;
  IDocHostUIHandler& host_;
  GRef<WebKitWebView> view_;
  std::optional<CaretBlinkTimeout> caret_blink_;  // set up with the view
  GRef<WebKitUserContentManager> content_;
  GRef<GtkCssProvider> border_css_;
  GRef<WebKitNetworkSession> session_;
  GRef<GCancellable> cancellable_;  // cancelled on destruction: late replies find no object

  Load load_;
  uint64_t next_serial_ = 0;
  bool has_document_ = false;
  bool loading_ = false;
  uint64_t committed_serial_ = 0;  // the load whose document is shown, 0 when none
  uint64_t completed_serial_ = 0;  // the last load whose document completed
  std::string title_;
  uint32_t applied_flags_ = 0;
  bool flags_applied_once_ = false;
  // Addresses the program asked for (Navigate): not links the page follows.
  std::deque<std::string> own_navigations_;
  // Hidden views for windows opened without an address, until their first navigation.
  std::vector<BlankWindow> blank_windows_;
  WindowLimit window_limit_;
  bool detached_ = false;

  // The program's own loads: how long a silent one is waited for, and their record.
  LoadWatch watch_;
  std::vector<std::string> channel_addresses_;
  std::string watched_url_;       // as the program gave it
  std::string watched_spelling_;  // as the engine spells it
  unsigned attempt_ = 0;          // numbers the program's loads in the log
  uint64_t navigations_ = 0;      // counts Navigate calls
  // Navigate was called; its load has not started yet.
  bool awaiting_own_start_ = false;
  bool own_policy_asked_ = false;   // the engine asked the policy of that load
  bool page_process_gone_ = false;  // it ended and no load has started since
  int page_process_ends_ = 0;       // since the last Navigate
};

}  // namespace cobalune
