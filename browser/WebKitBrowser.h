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

#include "Authentication.h"
#include "BrowserComponent.h"
#include "CaretBlink.h"
#include "ChannelHistory.h"
#include "FailureTitles.h"
#include "GRef.h"
#include "HostFlagsStyle.h"
#include "LoadWatch.h"
#include "PageComposition.h"
#include "PageFocus.h"
#include "PageResponsiveness.h"
#include "PageWindows.h"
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

  void Navigate(const std::string& url) override;
  bool HasDocument() const override { return has_document_; }
  std::string DocumentTitle() const override { return title_; }
  bool DocumentIsBlank() const override { return document_blank_; }
  // Gives the view the focus and, unless one of the page's controls has it, puts it in the
  // page's autofocus field, else its first field, so that typing reaches the page at once.
  void FocusDocument() override;
  void Reload() override;
  void SetEarlyGiveUp(bool allowed) override { early_give_up_ = allowed; }
  DocumentOutcome Outcome() const override { return outcome_; }

  // Escape: stops the load in progress.
  StopResult StopLoading() override;
  // The user's answer to the password question of AuthenticationAsked. A cancelled question of
  // a channel's load fails that load at once, with the status of the question.
  void AnswerAuthentication(AuthAnswer answer);
  // Alt+Left and Alt+Right: moves in the page's history, within the current channel's pages.
  bool MoveInHistory(HistoryMove move) { return history_->Move(move); }
  bool CanMoveInHistory(HistoryMove move) const { return history_->CanMove(move); }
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
  void SetDrawsErrorPages(bool draws) { draws_error_pages_ = draws; }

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
  // The state of the top-level load in progress.
  struct Load {
    uint64_t serial = 0;
    bool failed = false;              // load-failed came; its LOAD_FINISHED is no document
    int http_status = 0;              // of the main resource, 0 when there was none
    bool measure_body = false;        // an HTTP error answer of unknown length
    std::optional<LoadFailure> held;  // a short HTTP error answer held back for the error page
    bool watched = false;             // a load the program started (Navigate), watched for silence
    bool refused_answer = false;      // its answer was no page (a download)
    bool reported = false;            // its failure was reported at the answer
    bool main_arrived = false;        // its own answer is in, in full
    bool completing = false;          // its document is being judged: it arrived, or ended
    CertificateProblems certificate = CertificateProblems::kNone;  // why its TLS failed
  };
  // A question the layer asked the engine (a title, a body) or a report it raises later from the
  // main loop, on behalf of the document or load current when it was asked. It may be answered
  // after the browser is gone (the cancellable, cancelled by the destructor, tells), or after a
  // newer load: every reply is checked with Current before it acts.
  struct Pending {
    WebKitBrowser* self;
    uint64_t generation;  // generation_ when asked
    uint64_t serial;      // the load it is about, where it matters
    GRef<GCancellable> alive;
  };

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
  static void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                                    WebKitURIRequest* request, WebKitBrowser* self);
  static void OnMainResourceFinished(WebKitWebResource* resource, WebKitBrowser* self);
  static void OnMainResourceFailed(WebKitWebResource* resource, GError* error, WebKitBrowser* self);
  void ForgetMainResource();

  bool DecideNavigation(WebKitNavigationPolicyDecision* decision);
  bool DecideResponse(WebKitResponsePolicyDecision* decision);
  // The document of the current load is in view and its own answer is in (or the load ended
  // otherwise with the document in view): it completes once, whatever its pictures and scripts
  // still do.
  void DocumentArrived();
  void SetUpDocumentView();
  // The outcome is what the window learns of the failed load once the page completes.
  void ShowErrorPage(const std::string& uri, LoadFailure failure, DocumentOutcome outcome);
  void CompleteDocument(uint64_t serial);
  Pending Ask(uint64_t serial);
  // The browser, when the reply is still news: it is alive, the program has started no load
  // since the question and no newer document took the place of the one asked about. nullptr
  // otherwise.
  static WebKitBrowser* Current(const Pending& pending);
  bool TakeOwnNavigation(const std::string& uri);
  void DisconnectAll();
  bool OwnsView(WebKitWebView* view) const;
  // The watched load of the program's own, past its start.
  bool Watching() const { return load_.watched && !awaiting_own_start_; }
  std::vector<std::string> OtherChannels() const;
  void GiveUpSilentLoad(GiveUpReason reason);
  // Authentication's: the engine asks; a load waits for the user, or waits no more.
  void AuthenticationAsked(const AuthQuestion& question);
  void AuthenticationWaiting(bool waiting);
  // Ends the current load with a document that has no page behind it (the page process keeps
  // ending): the window judges it by its title.
  void CompleteWithoutPage(std::string title, DocumentOutcome outcome, bool blank = false);
  // Shows the error page for a failed load, or for a load of the program's own when error
  // pages are not drawn, completes it at once with the page's title.
  void EndFailedLoad(const std::string& uri, LoadFailure failure, DocumentOutcome outcome,
                     bool own_load);

  IBrowserEvents& events_;
  IDocHostUIHandler& host_;
  GRef<WebKitWebView> view_;
  std::optional<CaretBlinkTimeout> caret_blink_;  // set up with the view
  std::optional<ChannelHistory> history_;         // set up with the view
  GRef<WebKitUserContentManager> content_;
  std::optional<HostFlagsStyle> host_style_;          // set up with the view
  std::optional<Authentication> authentication_;      // set up with the view
  std::optional<PageResponsiveness> responsiveness_;  // set up with the view
  bool ending_frozen_page_ = false;  // the program ends the page's process: it does not answer
  // The watched load waits for the user's password: its silence watch is paused.
  bool waiting_for_password_ = false;
  bool password_for_proxy_ = false;  // the question waited for is a proxy's
  GRef<WebKitNetworkSession> session_;
  GRef<GCancellable> cancellable_;  // cancelled on destruction: late replies find no object

  Load load_;
  uint64_t next_serial_ = 0;
  bool has_document_ = false;
  bool loading_ = false;
  uint64_t committed_serial_ = 0;  // the load whose document is shown, 0 when none
  std::string committed_uri_;      // that document's address; empty when none
  bool document_blank_ = false;    // the completed document is a blank page
  uint64_t completed_serial_ = 0;  // the last load whose document completed
  // Counts the loads the program asked for (Navigate), the documents committed and the page
  // processes lost: a reply asked for before the count moved on is stale.
  uint64_t generation_ = 0;
  std::string title_;
  // Addresses the program asked for (Navigate): not links the page follows.
  std::deque<std::string> own_navigations_;
  // The windows the page opens; set up with the view.
  std::optional<PageWindows> windows_;
  bool detached_ = false;

  // The program's own loads: how long a silent one is waited for, and their record.
  LoadWatch watch_;
  // The main resource of the current load, watched until it has arrived in full.
  GRef<WebKitWebResource> main_resource_;
  uint64_t main_resource_serial_ = 0;  // the load it belongs to
  bool main_resource_failed_ = false;  // its "failed" came: its "finished" is no arrival
  std::vector<std::string> channel_addresses_;
  std::string watched_url_;       // as the program gave it
  std::string watched_spelling_;  // as the engine spells it
  unsigned attempt_ = 0;          // numbers the program's loads in the log
  // Navigate or Reload was called; its load has not started yet.
  bool awaiting_own_start_ = false;
  bool reload_pending_ = false;     // that is a reload: its address is the engine's choice
  bool own_policy_asked_ = false;   // the engine asked the policy of that load
  bool stop_at_start_ = false;      // stopped by the user before the engine started it
  bool page_process_gone_ = false;  // it ended and no load has started since
  int page_process_ends_ = 0;       // since the last Navigate
  bool early_give_up_ = true;       // for the loads Navigate starts (SetEarlyGiveUp)
  bool draws_error_pages_ = true;   // SetDrawsErrorPages
  // A load of the program's own failed and drew nothing; no load has started since.
  bool failed_without_page_ = false;
  // The next document committed is the program's own load: history reaches back to it.
  bool boundary_pending_ = false;
  DocumentOutcome outcome_;         // of the document that completed last
  DocumentOutcome error_outcome_;   // of the error page on its way
  uint64_t error_page_serial_ = 0;  // the load that shows it
  std::string error_page_title_;    // and its title
};

}  // namespace cobalune
