#include "WebKitBrowser.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "CertificateProblems.h"
#include "DownloadGuard.h"
#include "ErrorPage.h"
#include "KerberosLog.h"
#include "LoadErrors.h"
#include "Log.h"
#include "NavigationRules.h"

namespace cobalune {
namespace {

// An HTTP error answer whose body is shorter than this is a bare server message: the layer's
// error page replaces it, so the window recognises the failure by the title.
constexpr guint64 kShortErrorBody = 512;
// How many of its own pending addresses the layer remembers.
constexpr size_t kOwnNavigationMemory = 8;
// Script run by the layer lives in its own world, out of the page's reach.
constexpr char kScriptWorld[] = "cobalune-engine";

using Failure = LoadFailure;

}  // namespace

WebKitBrowser::WebKitBrowser(IBrowserEvents& events, IDocHostUIHandler& host,
                             const LoadBounds& bounds, GRef<GProxyResolver> probe_resolver)
    : events_(events),
      host_(host),
      content_(GRef<WebKitUserContentManager>::Adopt(webkit_user_content_manager_new())),
      session_(GRef<WebKitNetworkSession>::Ref(webkit_network_session_get_default())),
      cancellable_(GRef<GCancellable>::Adopt(g_cancellable_new())),
      watch_(
          bounds, [this] { return OtherChannels(); },
          [this](GiveUpReason reason) { GiveUpSilentLoad(reason); }, std::move(probe_resolver)) {
  // Certificate errors always fail the load; they are never bypassed.
  webkit_network_session_set_tls_errors_policy(session_.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);

  auto settings = GRef<WebKitSettings>::Adopt(webkit_settings_new());
  // The product's login page opens its window from script after sign-in.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);

  // The default persistent session: cookies and cache outlive the program.
  view_ = GRef<WebKitWebView>::RefSink(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_.get(), "settings",
                   settings.get(), "user-content-manager", content_.get(), nullptr)));
  caret_blink_.emplace(Widget());
  history_.emplace(view_.get());
  windows_.emplace(view_.get(), events_, host_);

  host_style_.emplace(Widget(), content_.get());
  GuardAgainstDownloads(content_.get());
  // A page whose script never yields is ended, and its load fails like any other.
  responsiveness_.emplace(view_.get(), bounds.unresponsive, [this] {
    COBALUNE_LOG_EVENT("load %u: the page does not answer; its process is ended", attempt_);
    ending_frozen_page_ = true;
    webkit_web_view_terminate_web_process(view_.get());
  });
  authentication_.emplace(
      view_.get(), [this](const AuthQuestion& question) { AuthenticationAsked(question); },
      [this](bool waiting) { AuthenticationWaiting(waiting); });

  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_.get(), "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), this);
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_.get(), "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
  g_signal_connect(view_.get(), "notify::title", G_CALLBACK(OnTitleChanged), this);
  g_signal_connect(view_.get(), "notify::estimated-load-progress", G_CALLBACK(OnProgress), this);
  g_signal_connect(view_.get(), "resource-load-started", G_CALLBACK(OnResourceLoadStarted), this);
  g_signal_connect(session_.get(), "download-started", G_CALLBACK(OnDownloadStarted), this);
}

WebKitBrowser::~WebKitBrowser() {
  DisconnectAll();
}

void WebKitBrowser::DisconnectAll() {
  watch_.Stop();
  responsiveness_.reset();
  ForgetMainResource();
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(session_.get(), this);
  windows_->Stop();
}

void WebKitBrowser::Detach() {
  if (detached_) return;
  detached_ = true;
  DisconnectAll();
  authentication_->Abandon();
  // The page's scripts end with its process: nothing it still does opens a window, loads or
  // saves anything.
  webkit_web_view_terminate_web_process(view_.get());
}

void WebKitBrowser::Navigate(const std::string& url) {
  ++generation_;  // what the engine still answers about earlier loads is stale now
  if (authentication_->Asking()) {
    // The question goes with the load it was about.
    authentication_->Abandon();
    waiting_for_password_ = false;
    events_.AuthenticationEnded();
  }
  page_process_ends_ = 0;
  watch_.Stop();
  awaiting_own_start_ = false;
  reload_pending_ = false;
  own_policy_asked_ = false;
  stop_at_start_ = false;
  const bool blank = IsBlankAddress(url);
  if (!blank) {
    ++attempt_;
    COBALUNE_LOG_EVENT("load %u: %s", attempt_, url.c_str());
  }
  if (!IsLoadableAddress(url) || (!blank && !TopLevelMayShow(url))) {
    // The engine would silently do nothing, or refuse it; the window must see a failed load.
    COBALUNE_LOG_EVENT("load %u: failed, the address cannot be shown", attempt_);
    ShowErrorPage(url, LoadFailure::kNetwork, {LoadOutcome::kNotLoginPage, 0});
    return;
  }
  if (blank && (page_process_gone_ || failed_without_page_)) {
    // Nothing is shown that a blank page would clear (the page process is gone, or the failed
    // load drew nothing, and the window hides the page). Loading it would start a page process
    // the window's next navigation, following at once, would lose its load to.
    CompleteWithoutPage("", {}, true);
    return;
  }
  webkit_web_view_load_uri(view_.get(), url.c_str());
  // The engine's own spelling of the address, as its policy request will carry it.
  const char* pending = webkit_web_view_get_uri(view_.get());
  const std::string spelled = pending && *pending ? pending : url;
  if (!blank) {
    // The blank page the window loads behind its error panel needs no watching.
    awaiting_own_start_ = true;
    watched_url_ = url;
    watched_spelling_ = spelled;
    watch_.Start(early_give_up_);
  }
  boundary_pending_ = true;
  own_navigations_.push_back(spelled);
  if (own_navigations_.size() > kOwnNavigationMemory) own_navigations_.pop_front();
}

void WebKitBrowser::Reload() {
  // The engine reloads the document in view; with none there is nothing to reload.
  if (committed_uri_.empty()) return;
  ++generation_;  // what the engine still answers about the page now shown is stale
  watch_.Stop();
  load_.watched = false;
  own_policy_asked_ = false;
  stop_at_start_ = false;
  reload_pending_ = false;
  awaiting_own_start_ = !IsBlankAddress(committed_uri_);
  if (awaiting_own_start_) {
    // Watched like a load the program starts, from the moment the engine starts it: it ends in a
    // document, never in silence.
    reload_pending_ = true;
    ++attempt_;
    COBALUNE_LOG_EVENT("load %u: %s again", attempt_, committed_uri_.c_str());
    watched_url_ = committed_uri_;
    watched_spelling_ = committed_uri_;
  }
  webkit_web_view_reload(view_.get());
}

StopResult WebKitBrowser::StopLoading() {
  // The engine may not have started the program's load yet: a stop then would leave it loading
  // nothing for good. The load is stopped as it starts.
  const bool starting = awaiting_own_start_;
  if (!starting && !webkit_web_view_is_loading(view_.get())) return StopResult::kNothing;
  COBALUNE_LOG_EVENT("load %u: stopped by the user", attempt_);
  const bool before_its_page = starting || (load_.watched && committed_serial_ != load_.serial);
  // A document in view whose answer had not come in full stays as far as it came: it is judged
  // now, since it never arrives.
  const bool in_view_unjudged = !starting && has_document_ && committed_serial_ == load_.serial &&
                                !load_.completing && !load_.failed;
  watch_.Stop();
  load_.watched = false;
  if (starting) {
    stop_at_start_ = true;
  } else {
    webkit_web_view_stop_loading(view_.get());
    if (in_view_unjudged) {
      load_.completing = true;
      CompleteDocument(load_.serial);
    }
  }
  return before_its_page ? StopResult::kStoppedBeforeItsPage : StopResult::kStopped;
}

void WebKitBrowser::FocusDocument() {
  // Not on a display without a seat (a compositor with no input devices): nothing can type there,
  // and the engine would ask the seat's keyboard for its modifiers as the view takes the focus.
  if (!gdk_display_get_default_seat(gtk_widget_get_display(Widget()))) return;
  // A hidden or unmapped view simply does not take the focus.
  if (gtk_widget_grab_focus(Widget())) MoveFocus(PageFocusMove::kStartField, nullptr);
}

std::string WebKitBrowser::Uri() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

bool WebKitBrowser::TakeOwnNavigation(const std::string& uri) {
  auto found = std::find(own_navigations_.begin(), own_navigations_.end(), uri);
  if (found == own_navigations_.end()) return false;
  // Earlier ones were superseded.
  own_navigations_.erase(own_navigations_.begin(), found + 1);
  return true;
}

void WebKitBrowser::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, WebKitBrowser* self) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->load_ = Load{};
      self->load_.serial = ++self->next_serial_;
      self->page_process_gone_ = false;
      self->failed_without_page_ = false;
      // Loads this one superseded may still start (the blank page behind the error panel):
      // the program's own load is the one whose address the engine asked the policy of.
      if (self->awaiting_own_start_ && self->own_policy_asked_) {
        self->awaiting_own_start_ = false;
        self->own_policy_asked_ = false;
        if (std::exchange(self->stop_at_start_, false)) {
          webkit_web_view_stop_loading(self->view_.get());
        } else {
          self->load_.watched = true;
          // A reload is watched only from here: the engine may find nothing to reload.
          if (std::exchange(self->reload_pending_, false)) self->watch_.Start(self->early_give_up_);
          self->watch_.Began();
        }
      }
      self->loading_ = true;
      self->SetUpDocumentView();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (self->Watching()) self->watch_.DataArrived();
      self->windows_->NewDocument();
      self->has_document_ = true;
      self->committed_serial_ = self->load_.serial;
      self->committed_uri_ = self->Uri();
      ++self->generation_;  // a newer document
      if (self->boundary_pending_) {
        self->boundary_pending_ = false;
        self->history_->MarkBoundary();
      }
      if (self->load_.main_arrived) self->DocumentArrived();
      break;
    case WEBKIT_LOAD_FINISHED:
      self->loading_ = false;
      // The document is in: whatever comes now, it does not end in silence.
      if (self->Watching()) self->watch_.Stop();
      self->DocumentArrived();
      break;
  }
}

void WebKitBrowser::SetUpDocumentView() {
  // Called before the document exists (load start, its answer): the engine takes the page's
  // scroll bar style when it creates the document, not afterwards.
  DOCHOSTUIINFO info;
  info.cbSize = sizeof(info);
  host_.GetHostInfo(info);
  host_style_->Apply(info.dwFlags);
}

void WebKitBrowser::DocumentArrived() {
  // The LOAD_FINISHED that follows load-failed ends no document; the error page will. A short
  // error answer held back has none either.
  if (load_.failed || load_.held || load_.reported || load_.completing) return;
  load_.completing = true;
  if (load_.measure_body) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_.get());
    if (resource) {
      webkit_web_resource_get_data(resource, cancellable_.get(), OnBodyRead,
                                   new Pending(Ask(load_.serial)));
      return;
    }
  }
  CompleteDocument(load_.serial);
}

void WebKitBrowser::OnBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gsize length = 0;
  GError* error = nullptr;
  guchar* body =
      webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &error);
  g_free(body);
  g_clear_error(&error);  // an unreadable body counts as empty
  // Its error page must not take the place of a newer load.
  WebKitBrowser* self = Current(*pending);
  if (!self) return;
  if (length < kShortErrorBody) {
    const char* uri = webkit_web_resource_get_uri(WEBKIT_WEB_RESOURCE(source));
    self->ShowErrorPage(uri ? uri : self->Uri(), FailureForStatus(self->load_.http_status),
                        {LoadOutcome::kHttpError, self->load_.http_status});
  } else {
    self->CompleteDocument(pending->serial);
  }
}

void WebKitBrowser::CompleteDocument(uint64_t serial) {
  // WebKit may tell the title only after LOAD_FINISHED: ask the document itself.
  webkit_web_view_evaluate_javascript(view_.get(), "document.title", -1, kScriptWorld, nullptr,
                                      cancellable_.get(), OnTitleRead, new Pending(Ask(serial)));
}

void WebKitBrowser::OnTitleRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  WebKitWebView* view = WEBKIT_WEB_VIEW(source);
  GError* error = nullptr;
  auto value =
      GRef<JSCValue>::Adopt(webkit_web_view_evaluate_javascript_finish(view, result, &error));
  g_clear_error(&error);  // without an answer the engine's own idea of the title serves
  // The document completed; a newer document in its place, or a load the program asked for
  // since, makes that news stale.
  WebKitBrowser* self = Current(*pending);
  if (!self) return;

  std::string title;
  if (pending->serial == self->error_page_serial_) {
    // The layer's own page says what failed, even when its page process ended before it was read.
    title = self->error_page_title_;
  } else if (value && jsc_value_is_string(value.get())) {
    GCharPtr text(jsc_value_to_string(value.get()));
    title = text.get();
  } else if (const char* known = webkit_web_view_get_title(view)) {
    title = known;
  }
  self->title_ = title;
  self->document_blank_ = IsBlankAddress(self->committed_uri_);
  self->completed_serial_ = pending->serial;
  self->outcome_ = pending->serial == self->error_page_serial_
                       ? self->error_outcome_
                       : DocumentOutcome{LoadOutcome::kShown, self->load_.http_status};
  self->events_.DocumentComplete();  // may destroy the browser: nothing after this
}

WebKitBrowser::Pending WebKitBrowser::Ask(uint64_t serial) {
  return Pending{this, generation_, serial, GRef<GCancellable>::Ref(cancellable_.get())};
}

WebKitBrowser* WebKitBrowser::Current(const Pending& pending) {
  if (g_cancellable_is_cancelled(pending.alive.get())) return nullptr;
  return pending.self->generation_ == pending.generation ? pending.self : nullptr;
}

void WebKitBrowser::OnTitleChanged(WebKitWebView* view, GParamSpec*, WebKitBrowser* self) {
  // A completed document that changes its title later keeps the title current.
  if (self->completed_serial_ == 0 || self->completed_serial_ != self->committed_serial_) return;
  const char* title = webkit_web_view_get_title(view);
  self->title_ = title ? title : "";
}

gboolean WebKitBrowser::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri,
                                     GError* error, WebKitBrowser* self) {
  self->load_.failed = true;
  if (self->load_.reported) return TRUE;  // the window already knows
  const std::string failing = uri ? uri : "";
  // Every stop of the program's own (a newer load, Escape, a give-up, a reload) ends the watch
  // first: a watched load the engine cancels (seen now and then as a TLS handshake is refused)
  // failed, or the window would wait for it forever.
  const bool watched = self->Watching();
  if (watched) self->watch_.Stop();
  if (self->load_.held) {
    // A short HTTP error answer that was held back.
    self->EndFailedLoad(failing, *self->load_.held,
                        {LoadOutcome::kHttpError, self->load_.http_status}, watched);
  } else if (!watched && (IsCancellation(error) || IsPolicyStop(error))) {
    // A newer navigation took over (or the load was given up), or the layer refused a load of
    // the page's own: nothing to show.
  } else {
    // Network, name resolution, TLS and every other failure; and a load of the program's own
    // that the layer refused (a download, an address it does not show): it must not end in
    // silence.
    if (watched && !self->load_.refused_answer)
      COBALUNE_LOG_EVENT("load %u: network failure after %.2f s (%s)", self->attempt_,
                         self->watch_.Seconds(), FailureKind(error).c_str());
    const DocumentOutcome outcome{
        self->load_.refused_answer ? LoadOutcome::kNotLoginPage : NetworkOutcome(error),
        self->load_.http_status, self->load_.certificate};
    self->EndFailedLoad(failing, LoadFailure::kNetwork, outcome, watched);
  }
  return TRUE;  // never the engine's own error page
}

gboolean WebKitBrowser::OnTlsErrors(WebKitWebView*, const char*, GTlsCertificate*,
                                    GTlsCertificateFlags errors, WebKitBrowser* self) {
  // Never bypassed: load-failed follows and fails the load, saying what was wrong.
  self->load_.certificate = CertificateProblemsOf(errors);
  return FALSE;
}

void WebKitBrowser::ShowErrorPage(const std::string& uri, LoadFailure failure,
                                  DocumentOutcome outcome) {
  error_outcome_ = outcome;
  error_page_title_ = FailureTitle(failure);
  error_page_serial_ = next_serial_ + 1;  // the load that starts now
  // Shown in place of the failed document, under its address when that is one; the engine asks
  // no policy for it.
  const std::string address =
      IsLoadableAddress(uri) && TopLevelMayShow(uri) ? uri : std::string("about:blank");
  webkit_web_view_load_alternate_html(view_.get(), ErrorPageHtml(failure, uri).c_str(),
                                      address.c_str(), nullptr);
}

void WebKitBrowser::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           WebKitBrowser* self) {
  // Whatever was pending died with the process, the document too; the window sees a failed
  // load.
  const std::string uri = self->Uri();
  COBALUNE_LOG_EVENT("load %u: the page process %s", self->attempt_, TerminationReason(reason));
  self->watch_.Stop();
  self->awaiting_own_start_ = false;
  self->stop_at_start_ = false;
  self->load_ = Load{};
  self->load_.serial = ++self->next_serial_;
  self->loading_ = false;
  self->committed_serial_ = 0;
  self->committed_uri_.clear();
  ++self->generation_;  // the document is gone
  // The error page needs a page process too: when the process ends again before the program
  // loads anything else, the load fails without one, so nothing reloads in a loop. The blank
  // page behind the error panel has nothing to lose.
  ++self->page_process_ends_;
  self->page_process_gone_ = true;
  const DocumentOutcome outcome{std::exchange(self->ending_frozen_page_, false)
                                    ? LoadOutcome::kPageUnresponsive
                                    : LoadOutcome::kPageProcessEnded,
                                0};
  if (IsBlankAddress(uri))
    self->CompleteWithoutPage("", {}, true);
  else if (self->page_process_ends_ > 1)
    self->CompleteWithoutPage(std::string(kCannotDisplayTitle), outcome);
  else
    self->ShowErrorPage(uri, LoadFailure::kCrashed, outcome);
}

void WebKitBrowser::EndFailedLoad(const std::string& uri, LoadFailure failure,
                                  DocumentOutcome outcome, bool own_load) {
  if (own_load && !draws_error_pages_) {
    failed_without_page_ = true;
    CompleteWithoutPage(std::string(FailureTitle(failure)), outcome);
    return;
  }
  ShowErrorPage(uri, failure, outcome);
}

void WebKitBrowser::CompleteWithoutPage(std::string title, DocumentOutcome outcome, bool blank) {
  // Raised from the main loop, not inside the engine's signal; a newer load makes it stale.
  struct Late {
    Pending pending;
    std::string title;
    DocumentOutcome outcome;
    bool blank;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* late = static_cast<Late*>(data);
        WebKitBrowser* self = Current(late->pending);
        if (!self) return G_SOURCE_REMOVE;
        self->has_document_ = true;
        self->title_ = late->title;
        self->outcome_ = late->outcome;
        self->document_blank_ = late->blank;
        self->committed_serial_ = 0;
        self->completed_serial_ = 0;
        self->events_.DocumentComplete();  // may destroy the browser
        return G_SOURCE_REMOVE;
      },
      new Late{Ask(0), std::move(title), outcome, blank},
      [](gpointer data) { delete static_cast<Late*>(data); });
}

void WebKitBrowser::OnProgress(WebKitWebView*, GParamSpec*, WebKitBrowser* self) {
  // The engine's progress moves as bytes arrive.
  self->watch_.DataArrived();
}

void WebKitBrowser::OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                                          WebKitURIRequest*, WebKitBrowser* self) {
  if (resource != webkit_web_view_get_main_resource(view)) return;
  // The document's own answer: once it is in, the load cannot end in silence, whatever its
  // images and scripts do, and the page has arrived.
  self->ForgetMainResource();
  self->main_resource_ = GRef<WebKitWebResource>::Ref(resource);
  self->main_resource_serial_ = self->load_.serial;
  g_signal_connect(resource, "failed", G_CALLBACK(OnMainResourceFailed), self);
  g_signal_connect(resource, "finished", G_CALLBACK(OnMainResourceFinished), self);
}

void WebKitBrowser::OnMainResourceFailed(WebKitWebResource* resource, GError*,
                                         WebKitBrowser* self) {
  // "finished" follows; the load's own failure is judged in load-failed.
  if (resource == self->main_resource_.get()) self->main_resource_failed_ = true;
}

void WebKitBrowser::OnMainResourceFinished(WebKitWebResource* resource, WebKitBrowser* self) {
  const bool ours = resource == self->main_resource_.get() && !self->main_resource_failed_ &&
                    self->main_resource_serial_ == self->load_.serial;
  self->ForgetMainResource();
  if (!ours) return;
  if (self->Watching() && self->watch_.Active()) {
    COBALUNE_LOG_EVENT("load %u: the page arrived after %.2f s", self->attempt_,
                       self->watch_.Seconds());
    self->watch_.Stop();
  }
  self->load_.main_arrived = true;
  if (self->committed_serial_ == self->load_.serial) self->DocumentArrived();
}

void WebKitBrowser::ForgetMainResource() {
  if (main_resource_) g_signal_handlers_disconnect_by_data(main_resource_.get(), this);
  main_resource_.reset();
  main_resource_serial_ = 0;
  main_resource_failed_ = false;
}

std::vector<std::string> WebKitBrowser::OtherChannels() const {
  std::vector<std::string> others;
  const auto& all = channel_addresses_;
  if (std::find(all.begin(), all.end(), watched_url_) == all.end()) return others;
  for (const std::string& address : all)
    if (address != watched_url_ && std::find(others.begin(), others.end(), address) == others.end())
      others.push_back(address);
  if (!others.empty())
    COBALUNE_LOG_EVENT("load %u: no answer after %.1f s, asking the other channels' servers",
                       attempt_, watch_.Seconds());
  return others;
}

void WebKitBrowser::GiveUpSilentLoad(GiveUpReason reason) {
  const std::string reason_text(GiveUpReasonText(reason));
  COBALUNE_LOG_EVENT("load %u: silent, given up after %.1f s (%s)", attempt_, watch_.Seconds(),
                     reason_text.c_str());
  // Stopped like a failed connection: the window sees the layer's error page.
  awaiting_own_start_ = false;
  load_.watched = false;
  webkit_web_view_stop_loading(view_.get());
  ShowErrorPage(watched_url_, LoadFailure::kNetwork, {LoadOutcome::kNoAnswer, load_.http_status});
}

void WebKitBrowser::AuthenticationAsked(const AuthQuestion& question) {
  // The user's wait is no silence of the server: the watch waits with the user.
  if (Watching() && watch_.Active()) {
    COBALUNE_LOG_EVENT("load %u: waits for a password after %.2f s", attempt_, watch_.Seconds());
    watch_.Stop();
    waiting_for_password_ = true;
  }
  password_for_proxy_ = question.for_proxy;
  events_.AuthenticationAsked(question);
}

void WebKitBrowser::AuthenticationWaiting(bool waiting) {
  if (waiting) return;
  waiting_for_password_ = false;
  events_.AuthenticationEnded();
}

void WebKitBrowser::AnswerAuthentication(AuthAnswer answer) {
  const bool confirmed = answer.confirmed;
  authentication_->Answer(std::move(answer));
  if (!std::exchange(waiting_for_password_, false)) return;
  if (confirmed) {
    // The load's clock starts afresh.
    watch_.Start(early_give_up_);
    watch_.Began();
    return;
  }
  // No password: the channel has failed, now.
  const int status = password_for_proxy_ ? 407 : 401;
  COBALUNE_LOG_EVENT("load %u: failed, no password given for status %d", attempt_, status);
  load_.watched = false;
  load_.reported = true;
  webkit_web_view_stop_loading(view_.get());
  EndFailedLoad(watched_url_, LoadFailure::kServerError, {LoadOutcome::kSignInCancelled, status},
                true);
}

gboolean WebKitBrowser::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, WebKitBrowser* self) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return self->DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The window itself is handled in `create`.
      webkit_policy_decision_use(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return self->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return FALSE;
}

bool WebKitBrowser::DecideNavigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = target ? target : "";

  if (!TakeOwnNavigation(uri) && !webkit_navigation_action_is_redirect(action)) {
    // A link, a form or a script of the page: the host sees the target before it is followed.
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    const bool followed =
        kind != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD && kind != WEBKIT_NAVIGATION_TYPE_RELOAD;
    if (followed && HostSeesNavigation(uri)) host_.TranslateUrl(uri);
  }

  if (awaiting_own_start_ && uri == watched_spelling_) own_policy_asked_ = true;
  if (awaiting_own_start_ && reload_pending_ &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD) {
    // The engine reloads what it holds for the page in view: that is the load to watch.
    own_policy_asked_ = true;
    watched_url_ = uri;
    watched_spelling_ = uri;
  }
  if (NavigationMayStart(uri))
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  else
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

bool WebKitBrowser::DecideResponse(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const bool shows =
      webkit_response_policy_decision_is_mime_type_supported(decision) && !IsAttachment(response);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    // Frames show what they can; nothing is ever saved to disk.
    if (shows)
      webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    else
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }

  const unsigned status = webkit_uri_response_get_status_code(response);
  if (Watching()) {
    COBALUNE_LOG_EVENT("load %u: answered with status %u after %.2f s", attempt_, status,
                       watch_.Seconds());
    LogKerberosRefusal(attempt_, response);
    watch_.Answered();
  }
  const char* address = webkit_uri_response_get_uri(response);
  if (!shows || !TopLevelMayShow(address ? address : "")) {
    if (Watching()) {
      COBALUNE_LOG_EVENT("load %u: failed, the answer is no page the window can show", attempt_);
      load_.refused_answer = true;
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }

  // The document view is set up from this answer.
  SetUpDocumentView();

  // HTTP error answers are no load failures for WebKit: judge them here.
  load_.http_status = static_cast<int>(status);
  if (status >= kFirstErrorStatus) {
    const guint64 length = webkit_uri_response_get_content_length(response);
    if (length > 0 && length < kShortErrorBody) {
      load_.held = FailureForStatus(status);
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      if (Watching() && !draws_error_pages_) {
        // Nothing is drawn for it, so the window learns of the failure now and can go on to
        // the next channel at once, without waiting for the engine to wind the load down.
        watch_.Stop();
        load_.watched = false;
        load_.reported = true;
        EndFailedLoad(address ? address : "", *load_.held,
                      {LoadOutcome::kHttpError, load_.http_status}, true);
      }
      return true;
    }
    // Unknown length: measured once the body is in.
    load_.measure_body = length == 0;
  }
  webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  return true;
}

gboolean WebKitBrowser::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                      WebKitBrowser* self) {
  // TRUE: no menu at all.
  if (ContextMenuFromResult(self->host_.ShowContextMenu()) == ContextMenu::kNone) return TRUE;
  self->history_->FilterMenu(menu);
  RemoveDownloadItems(menu);
  return FALSE;
}

bool WebKitBrowser::OwnsView(WebKitWebView* view) const {
  return view == view_.get() || windows_->OwnsView(view);
}

void WebKitBrowser::OnDownloadStarted(WebKitNetworkSession*, WebKitDownload* download,
                                      WebKitBrowser* self) {
  WebKitWebView* origin = webkit_download_get_web_view(download);
  const bool ours = !origin || self->OwnsView(origin);
  // The program saves nothing a page offers for download.
  if (ours) webkit_download_cancel(download);
}

}  // namespace cobalune
