#include "WebKitBrowser.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "ErrorPage.h"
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

// HTTP answers from this status on are errors.
constexpr unsigned kFirstErrorStatus = 400;

struct StatusFailure {
  unsigned status;
  Failure failure;
};
// HTTP answers that say the page is not there; every other error status is a server error.
constexpr std::array<StatusFailure, 2> kNotFoundStatuses = {{
    {404, Failure::kNotFound},
    {410, Failure::kNotFound},
}};

Failure FailureForStatus(unsigned status) {
  for (const StatusFailure& entry : kNotFoundStatuses)
    if (entry.status == status) return entry.failure;
  return Failure::kServerError;
}

// Whether the engine can start a load for the address at all: it has a scheme, and a web
// address has a host. An empty address loads a blank page.
bool IsLoadableAddress(const std::string& url) {
  if (url.empty()) return true;
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed);
  const bool loadable = !IsWebScheme(g_uri_get_scheme(parsed)) || (host && *host);
  g_uri_unref(parsed);
  return loadable;
}

bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  constexpr std::string_view kAttachment = "attachment";
  return disposition &&
         g_ascii_strncasecmp(disposition, kAttachment.data(), kAttachment.size()) == 0;
}

bool IsCancellation(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// What the log says of a failed load: the error's own words, with its domain and code.
std::string FailureKind(const GError* error) {
  if (!error) return "unknown";
  return std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code) + ": " +
         error->message;
}

// What the window is told of a load that failed in the network.
LoadOutcome NetworkOutcome(const GError* error) {
  if (!error) return LoadOutcome::kCannotConnect;
  if (error->domain == G_RESOLVER_ERROR) return LoadOutcome::kNameNotResolved;
  if (error->domain == G_TLS_ERROR) return LoadOutcome::kInsecure;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL))
    return LoadOutcome::kNotLoginPage;
  return LoadOutcome::kCannotConnect;
}

const char* TerminationReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "ended by the program";
  }
  return "ended";
}

// A load stopped on purpose (refused address, refused answer): nothing to show.
bool IsPolicyStop(const GError* error) {
  return error && error->domain == WEBKIT_POLICY_ERROR &&
         error->code != WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT;
}

constexpr char kBorderClass[] = "cobalune-3d-border";
constexpr char kBorderCss[] = ".cobalune-3d-border { border: 2px inset #a0a0a0; }";

// The document's scroll bars, switched off. Wheel and keyboard still scroll a page that does
// not fit, so nothing becomes unreachable.
constexpr char kNoScrollBarsCss[] =
    "html::-webkit-scrollbar, body::-webkit-scrollbar { display: none !important; }";
// Thin flat scroll bars on the document.
constexpr char kFlatScrollBarsCss[] =
    "html::-webkit-scrollbar, body::-webkit-scrollbar { width: 8px; height: 8px; "
    "background: transparent; }"
    "html::-webkit-scrollbar-thumb, body::-webkit-scrollbar-thumb { "
    "background: rgba(0, 0, 0, 0.28); border-radius: 4px; }"
    "html::-webkit-scrollbar-thumb:hover, body::-webkit-scrollbar-thumb:hover { "
    "background: rgba(0, 0, 0, 0.45); }"
    "html::-webkit-scrollbar-corner, body::-webkit-scrollbar-corner { background: transparent; }";

}  // namespace

WebKitBrowser::WebKitBrowser(IBrowserEvents& events, IDocHostUIHandler& host,
                             const LoadBounds& bounds)
    : events_(events),
      host_(host),
      content_(GRef<WebKitUserContentManager>::Adopt(webkit_user_content_manager_new())),
      border_css_(GRef<GtkCssProvider>::Adopt(gtk_css_provider_new())),
      session_(GRef<WebKitNetworkSession>::Ref(webkit_network_session_get_default())),
      cancellable_(GRef<GCancellable>::Adopt(g_cancellable_new())),
      watch_(
          bounds, [this] { return OtherChannels(); },
          [this](GiveUpReason reason) { GiveUpSilentLoad(reason); }) {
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

  gtk_css_provider_load_from_data(border_css_.get(), kBorderCss, -1);
  gtk_style_context_add_provider(gtk_widget_get_style_context(Widget()),
                                 GTK_STYLE_PROVIDER(border_css_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(OnLoadFailed), this);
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
  // The page's scripts end with its process: nothing it still does opens a window, loads or
  // saves anything.
  webkit_web_view_terminate_web_process(view_.get());
}

void WebKitBrowser::Navigate(const std::string& url) {
  ++generation_;  // what the engine still answers about earlier loads is stale now
  page_process_ends_ = 0;
  watch_.Stop();
  awaiting_own_start_ = false;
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
    ShowErrorPage(url, Failure::kNetwork, {LoadOutcome::kNotLoginPage, 0});
    return;
  }
  if (blank && (page_process_gone_ || failed_without_page_)) {
    // Nothing is shown that a blank page would clear (the page process is gone, or the failed
    // load drew nothing, and the window hides the page). Loading it would start a page process
    // the window's next navigation, following at once, would lose its load to.
    CompleteWithoutPage("", {});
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
  // Watched like a load the program starts: it ends in a document, never in silence.
  ++generation_;  // what the engine still answers about the page now shown is stale
  const std::string uri = Uri();
  watch_.Stop();
  own_policy_asked_ = false;
  stop_at_start_ = false;
  awaiting_own_start_ = !IsBlankAddress(uri);
  if (awaiting_own_start_) {
    ++attempt_;
    COBALUNE_LOG_EVENT("load %u: %s again", attempt_, uri.c_str());
    watched_url_ = uri;
    watched_spelling_ = uri;
    watch_.Start(early_give_up_);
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
  watch_.Stop();
  load_.watched = false;
  if (starting)
    stop_at_start_ = true;
  else
    webkit_web_view_stop_loading(view_.get());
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
      ++self->generation_;  // a newer document
      if (self->boundary_pending_) {
        self->boundary_pending_ = false;
        self->history_->MarkBoundary();
      }
      break;
    case WEBKIT_LOAD_FINISHED:
      self->loading_ = false;
      // The document is in: whatever comes now, it does not end in silence.
      if (self->Watching()) self->watch_.Stop();
      self->LoadFinished();
      break;
  }
}

void WebKitBrowser::SetUpDocumentView() {
  // Called before the document exists (load start, its answer): the engine takes the page's
  // scroll bar style when it creates the document, not afterwards.
  DOCHOSTUIINFO info;
  info.cbSize = sizeof(info);
  host_.GetHostInfo(info);
  ApplyHostFlags(info.dwFlags);
}

void WebKitBrowser::ApplyHostFlags(uint32_t flags) {
  if (flags_applied_once_ && flags == applied_flags_) return;
  flags_applied_once_ = true;
  applied_flags_ = flags;

  webkit_user_content_manager_remove_all_style_sheets(content_.get());
  const char* css = nullptr;
  if (flags & DOCHOSTUIFLAG_SCROLL_NO)
    css = kNoScrollBarsCss;
  else if (flags & DOCHOSTUIFLAG_FLAT_SCROLLBAR)
    css = kFlatScrollBarsCss;
  if (css) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        css, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_.get(), sheet);
    webkit_user_style_sheet_unref(sheet);
  }

  if (flags & DOCHOSTUIFLAG_NO3DBORDER)
    gtk_widget_remove_css_class(Widget(), kBorderClass);
  else
    gtk_widget_add_css_class(Widget(), kBorderClass);
}

void WebKitBrowser::LoadFinished() {
  // The LOAD_FINISHED that follows load-failed ends no document; the error page will.
  if (load_.failed) return;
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
  if (value && jsc_value_is_string(value.get())) {
    GCharPtr text(jsc_value_to_string(value.get()));
    title = text.get();
  } else if (const char* known = webkit_web_view_get_title(view)) {
    title = known;
  }
  self->title_ = title;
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
  const bool watched = self->Watching();
  if (watched && !IsCancellation(error)) self->watch_.Stop();
  if (self->load_.held) {
    // A short HTTP error answer that was held back.
    self->EndFailedLoad(failing, *self->load_.held,
                        {LoadOutcome::kHttpError, self->load_.http_status}, watched);
  } else if (IsCancellation(error) || (IsPolicyStop(error) && !watched)) {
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
        self->load_.http_status};
    self->EndFailedLoad(failing, Failure::kNetwork, outcome, watched);
  }
  return TRUE;  // never the engine's own error page
}

void WebKitBrowser::ShowErrorPage(const std::string& uri, LoadFailure failure,
                                  DocumentOutcome outcome) {
  error_outcome_ = outcome;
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
  ++self->generation_;  // the document is gone
  // The error page needs a page process too: when the process ends again before the program
  // loads anything else, the load fails without one, so nothing reloads in a loop. The blank
  // page behind the error panel has nothing to lose.
  ++self->page_process_ends_;
  self->page_process_gone_ = true;
  if (IsBlankAddress(uri))
    self->CompleteWithoutPage("", {});
  else if (self->page_process_ends_ > 1)
    self->CompleteWithoutPage(std::string(kCannotDisplayTitle),
                              {LoadOutcome::kPageProcessEnded, 0});
  else
    self->ShowErrorPage(uri, Failure::kCrashed, {LoadOutcome::kPageProcessEnded, 0});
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

void WebKitBrowser::CompleteWithoutPage(std::string title, DocumentOutcome outcome) {
  // Raised from the main loop, not inside the engine's signal; a newer load makes it stale.
  struct Late {
    Pending pending;
    std::string title;
    DocumentOutcome outcome;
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
        self->committed_serial_ = 0;
        self->completed_serial_ = 0;
        self->events_.DocumentComplete();  // may destroy the browser
        return G_SOURCE_REMOVE;
      },
      new Late{Ask(0), std::move(title), outcome},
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
  // images and scripts do.
  self->ForgetMainResource();
  self->main_resource_ = GRef<WebKitWebResource>::Ref(resource);
  self->main_resource_serial_ = self->load_.serial;
  g_signal_connect(resource, "finished", G_CALLBACK(OnMainResourceFinished), self);
}

void WebKitBrowser::OnMainResourceFinished(WebKitWebResource* resource, WebKitBrowser* self) {
  const bool ours =
      resource == self->main_resource_.get() && self->main_resource_serial_ == self->load_.serial;
  self->ForgetMainResource();
  if (!ours || !self->Watching() || !self->watch_.Active()) return;
  // A failed answer ends in load-failed, which the layer judges there.
  COBALUNE_LOG_EVENT("load %u: the page arrived after %.2f s", self->attempt_,
                     self->watch_.Seconds());
  self->watch_.Stop();
}

void WebKitBrowser::ForgetMainResource() {
  if (main_resource_) g_signal_handlers_disconnect_by_data(main_resource_.get(), this);
  main_resource_.reset();
  main_resource_serial_ = 0;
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
  ShowErrorPage(watched_url_, Failure::kNetwork, {LoadOutcome::kNoAnswer, load_.http_status});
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
