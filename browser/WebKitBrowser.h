// The engine layer: the browser component the login window relies on, over WebKitWebView.
// The WebKit calls stay in here; the program sees IBrowserComponent, its events arrive
// through IBrowserEvents and the host handler customises the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Authentication.h"
#include "BrowserComponent.h"
#include "CaretBlink.h"
#include "ChannelHistory.h"
#include "FailureTitles.h"
#include "GRef.h"
#include "HostFlagsStyle.h"
#include "LoadMachine.h"
#include "LoadWatch.h"
#include "PageComposition.h"
#include "PageFocus.h"
#include "PageProbe.h"
#include "PageResponsiveness.h"
#include "PageWindows.h"
#include "ScriptDialogs.h"
#include "SilenceRule.h"

namespace cobalune {

class WebKitBrowser final : public IBrowserComponent {
 public:
  // Windows the page opened without an address that wait for one; more are refused.
  static constexpr size_t kMaxBlankWindows = PageWindows::kMaxBlankWindows;
  // How long such a window may wait for its address before it is dropped.
  static constexpr guint kBlankWindowSeconds = PageWindows::kBlankWindowSeconds;

  // Both references must outlive the browser. The bounds limit how long a load the program
  // started waits for a silent server; the resolver is the way its probe of the other servers
  // takes (the engine's, NetworkProxy.h), GIO's default when none is given.
  WebKitBrowser(IBrowserEvents& events, IDocHostUIHandler& host, const LoadBounds& bounds = {},
                GRef<GProxyResolver> probe_resolver = {});
  ~WebKitBrowser() override;
  WebKitBrowser(const WebKitBrowser&) = delete;
  WebKitBrowser& operator=(const WebKitBrowser&) = delete;

  using IBrowserComponent::Navigate;
  void Navigate(const std::string& url, SilenceWait wait) override;
  bool HasDocument() const override { return machine_.Document().exists; }
  std::string DocumentTitle() const override { return machine_.Document().title; }
  bool DocumentIsBlank() const override { return machine_.Document().blank; }
  // Gives the view the focus and, unless one of the page's controls has it, puts it in the
  // page's autofocus field, else its first field, so that typing reaches the page at once.
  void FocusDocument() override;
  void Reload() override;
  DocumentOutcome Outcome() const override { return machine_.Document().outcome; }
  bool DocumentForwarded() const override { return machine_.Document().forwarded; }
  bool LoadPending() const override { return machine_.WindowWaits(); }

  // Escape: stops the load in progress.
  StopResult StopLoading() override;
  // The user's answer to the password question of AuthenticationAsked. A cancelled question of
  // a channel's load fails that load at once, with the status of the question.
  void AnswerAuthentication(AuthAnswer answer);
  // A certificate file the user adds to the open certificate question (Authentication.h).
  Authentication::FileAdded AddCertificateFile(const std::string& path,
                                               const SecretText& password) {
    return authentication_->AddCertificateFile(path, password);
  }
  // Alt+Left and Alt+Right: moves in the page's history, within the current channel's pages.
  bool MoveInHistory(HistoryMove move) { return history_->Move(move); }
  bool CanMoveInHistory(HistoryMove move) const { return history_->CanMove(move); }
  // A load of the program's waits for its page while the page from before is still in view:
  // that page may not go anywhere meanwhile.
  bool ChannelLoadPending() const { return machine_.ChannelLoadPending(); }
  // Moves the focus among the page's controls (PageFocus.h); done never runs after the browser
  // is gone.
  void MoveFocus(PageFocusMove move, std::function<void(bool)> done) {
    MovePageFocus(view_.get(), move, cancellable_.get(), std::move(done));
  }
  // Whether the page's input method is composing a word, and whether it takes a key given to
  // it (PageComposition.h).
  bool Composing() const { return PageComposing(view_.get()); }
  bool InputMethodTakes(GdkEvent* key) { return PageInputMethodTakes(view_.get(), key); }
  // The page's zoom, 1.0 for its own size.
  void SetZoom(double level) { webkit_web_view_set_zoom_level(view_.get(), level); }

  // The channels' addresses. When a load of one of them stays silent, the servers of the others
  // are asked whether the network works; if one answers, the silent load is given up early.
  void SetChannelAddresses(std::vector<std::string> addresses) {
    channel_addresses_ = std::move(addresses);
  }
  // The channels' hosts (the settings' ChannelHosts, which must outlive the browser): a window
  // the page opens on one of them is no hand-off.
  void SetChannelHosts(const std::vector<std::string>& hosts) { windows_->SetChannelHosts(hosts); }

  // Whether a failure the layer knows (no connection, a short error answer) in a load the
  // program started is shown as the layer's error page. Without, the load completes at once
  // with that page's title and nothing is drawn: for a window that hides the page whenever a
  // load it started fails, and moves on to the next channel the sooner.
  void SetDrawsErrorPages(bool draws) { machine_.SetDrawsErrorPages(draws); }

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
  uint32_t AppliedHostFlags() const { return host_style_->Applied(); }
  // Whether the page's text cursor has stopped blinking for want of input.
  bool CaretBlinkPaused() const { return caret_blink_->Paused(); }
  // Windows the page opened without an address that have not been given one yet.
  size_t PendingBlankWindows() const { return windows_->PendingBlankWindows(); }
  // Their hidden views.
  std::vector<WebKitWebView*> BlankWindowViews() const { return windows_->BlankWindowViews(); }

 private:
  // A reply the engine gives later (a title, a body), or a report the layer raises from the main
  // loop, about one load. It may come after the browser is gone (the cancellable, cancelled by
  // the destructor, tells); the machine drops it when the load is no longer current.
  struct Pending {
    WebKitBrowser* self;
    uint64_t serial;
    GRef<GCancellable> alive;
  };

  // Feeds the machine and carries out its decisions. policy: the engine's question, when the
  // event is one.
  void Feed(LoadEvent event, WebKitPolicyDecision* policy = nullptr);
  void Carry(const Decision& decision, WebKitPolicyDecision* policy);
  LoadEvent Event(EventType type, uint64_t serial = 0) const;
  Pending* Ask(uint64_t serial);
  static WebKitBrowser* Alive(const Pending& pending);

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, WebKitBrowser* self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                               GError* error, WebKitBrowser* self);
  static gboolean OnTlsErrors(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                              GTlsCertificateFlags errors, WebKitBrowser* self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, WebKitBrowser* self);
  static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu,
                                WebKitHitTestResult* hit, WebKitBrowser* self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     WebKitBrowser* self);
  static void OnTitleChanged(WebKitWebView* view, GParamSpec* pspec, WebKitBrowser* self);
  static void OnDownloadStarted(WebKitNetworkSession* session, WebKitDownload* download,
                                WebKitBrowser* self);
  static void OnTitleRead(GObject* source, GAsyncResult* result, gpointer data);
  static void OnBodyRead(GObject* source, GAsyncResult* result, gpointer data);
  static void OnProgress(WebKitWebView* view, GParamSpec* pspec, WebKitBrowser* self);
  // A key or a button pressed in the page: only noted, the page still gets it.
  static gboolean OnUserKey(GtkEventControllerKey* controller, guint keyval, guint keycode,
                            GdkModifierType state, WebKitBrowser* self);
  static void OnUserClick(GtkGestureClick* gesture, int presses, double x, double y,
                          WebKitBrowser* self);
  static void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                                    WebKitURIRequest* request, WebKitBrowser* self);
  static void OnMainResourceFinished(WebKitWebResource* resource, gpointer data);
  static void OnMainResourceFailed(WebKitWebResource* resource, GError* error, gpointer data);

  void DecideResponse(WebKitResponsePolicyDecision* decision);
  void ShowErrorPage(const std::string& uri, LoadFailure failure);
  void CompleteLater(uint64_t serial);
  void DisconnectAll();
  bool OwnsView(WebKitWebView* view) const;
  std::vector<std::string> OtherChannels() const;

  IBrowserEvents& events_;
  IDocHostUIHandler& host_;
  GRef<WebKitWebView> view_;
  std::optional<CaretBlinkTimeout> caret_blink_;  // set up with the view
  std::optional<ChannelHistory> history_;         // set up with the view
  GRef<WebKitUserContentManager> content_;
  std::optional<HostFlagsStyle> host_style_;          // set up with the view
  std::optional<Authentication> authentication_;      // set up with the view
  std::optional<PageResponsiveness> responsiveness_;  // set up with the view
  std::optional<ScriptDialogs> dialogs_;              // set up with the view
  std::optional<PageProbe> probe_;                    // set up with the view
  // The view's controllers that note the user's keys and clicks; the view owns them.
  GtkEventController* user_keys_ = nullptr;
  GtkEventController* user_clicks_ = nullptr;
  GRef<WebKitNetworkSession> session_;
  GRef<GCancellable> cancellable_;  // cancelled on destruction: late replies find no object
  // The windows the page opens; set up with the view.
  std::optional<PageWindows> windows_;
  // The life of the loads: all that the layer knows of them.
  LoadMachine machine_;
  // The program's own loads' silence: the clock, the timer and the probe of the other servers.
  LoadWatch watch_;
  std::vector<std::string> channel_addresses_;
  // The question being asked, while the machine decides what becomes of it.
  const AuthQuestion* question_ = nullptr;
  AuthAnswer* answer_ = nullptr;
  bool detached_ = false;
};

}  // namespace cobalune
