#include "WebKitBrowser.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "CertificateProblems.h"
#include "DownloadGuard.h"
#include "ErrorPage.h"
#include "LoadErrors.h"
#include "Log.h"
#include "NavigationRules.h"
#include "ScriptWorld.h"

namespace cobalune {
namespace {

// The load machine's clock: the main loop's monotonic one, in milliseconds.
int64_t NowMs() {
  return g_get_monotonic_time() / 1000;
}

}  // namespace

WebKitBrowser::WebKitBrowser(IBrowserEvents& events, IDocHostUIHandler& host,
                             const LoadBounds& bounds, GRef<GProxyResolver> probe_resolver)
    : events_(events),
      host_(host),
      content_(GRef<WebKitUserContentManager>::Adopt(webkit_user_content_manager_new())),
      session_(GRef<WebKitNetworkSession>::Ref(webkit_network_session_get_default())),
      cancellable_(GRef<GCancellable>::Adopt(g_cancellable_new())),
      watch_(
          bounds, [this] { return machine_.Silence(NowMs()); }, [this] { return OtherChannels(); },
          [this](GiveUpReason reason, uint64_t serial) {
            LoadEvent event = Event(EventType::kSilent, serial);
            event.reason = reason;
            Feed(std::move(event));
          },
          std::move(probe_resolver)) {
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
  responsiveness_.emplace(
      view_.get(), bounds.unresponsive,
      [this](bool answers) {
        LoadEvent event = Event(EventType::kResponsiveness);
        event.flag = answers;
        Feed(std::move(event));
      },
      [this](uint64_t serial) { Feed(Event(EventType::kFrozen, serial)); });
  // A page that does not answer takes no new load, and nobody may be typing to let the engine
  // notice: the page is asked while a load of the program's is on its way.
  probe_.emplace(view_.get(), bounds.page_answer,
                 [this](uint64_t serial, bool answered, uint64_t length) {
                   LoadEvent event =
                       Event(answered ? EventType::kPageAnswered : EventType::kPageSilent, serial);
                   event.length = length;
                   Feed(std::move(event));
                 });
  dialogs_.emplace(view_.get(), [this](bool open) {
    LoadEvent event = Event(EventType::kScriptDialog);
    event.flag = open;
    Feed(std::move(event));
  });
  authentication_.emplace(
      view_.get(),
      [this](const AuthQuestion& question) {
        question_ = &question;
        LoadEvent event = Event(EventType::kPasswordAsked);
        event.flag = question.for_proxy;
        event.client_certificate = question.kind != AuthKind::kPassword;
        Feed(std::move(event));
        question_ = nullptr;
      },
      [this](bool waiting) {
        if (!waiting) Feed(Event(EventType::kPasswordWithdrawn));
      },
      [this](LoadOutcome why) {
        // Asked and answered at once: the load goes as if the user had cancelled, saying why.
        LoadEvent event = Event(EventType::kPasswordAsked);
        event.client_certificate = true;
        Feed(std::move(event));
        AnswerAuthentication(AuthAnswer::GivenUp(why));
      });

  // The user's own keys and clicks in the page, noted as they go by (a navigation the page
  // starts after them is the user's doing); input methods and the page still get them.
  user_keys_ = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(user_keys_, GTK_PHASE_CAPTURE);
  g_signal_connect(user_keys_, "key-pressed", G_CALLBACK(OnUserKey), this);
  gtk_widget_add_controller(Widget(), user_keys_);
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  user_clicks_ = GTK_EVENT_CONTROLLER(click);
  gtk_event_controller_set_propagation_phase(user_clicks_, GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed", G_CALLBACK(OnUserClick), this);
  gtk_widget_add_controller(Widget(), user_clicks_);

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
  probe_.reset();
  dialogs_.reset();
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(user_keys_, this);
  g_signal_handlers_disconnect_by_data(user_clicks_, this);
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

LoadEvent WebKitBrowser::Event(EventType type, uint64_t serial) const {
  LoadEvent event;
  event.type = type;
  event.serial = serial ? serial : machine_.EngineLoad();
  event.now_ms = NowMs();
  return event;
}

void WebKitBrowser::Feed(LoadEvent event, WebKitPolicyDecision* policy) {
  if (detached_) return;
  const std::vector<Decision> decisions = machine_.Handle(event);
  // COBALUNE_TRACE_LOADS=1 traces the machine on standard error, for diagnosing the engine's
  // order of events.
  static const bool trace = g_getenv("COBALUNE_TRACE_LOADS") != nullptr;
  if (trace) {
    std::string names;
    for (const Decision& decision : decisions)
      names += std::string(" ") + DecisionTypeName(decision.type);
    g_printerr("[load] %s #%" G_GUINT64_FORMAT " -> %s:%s (%s)%s\n", EventTypeName(event.type),
               event.serial, LoadStateName(machine_.State()), names.c_str(), machine_.LastRow(),
               machine_.LastRowHeld() ? "" : " OUTSIDE ITS ROW");
  }
  for (const Decision& decision : decisions) {
    if (decision.type == DecisionType::kDocumentComplete) {
      events_.DocumentComplete();  // may destroy the browser: the window's last word
      return;
    }
    Carry(decision, policy);
  }
}

void WebKitBrowser::Carry(const Decision& d, WebKitPolicyDecision* policy) {
  WebKitWebView* view = view_.get();
  switch (d.type) {
    case DecisionType::kLoadUri: {
      // The engine may ask the load's policy before load_uri returns: the machine knows the
      // address first, then the engine's own spelling of it, as its policy question carries it.
      LoadEvent asked = Event(EventType::kLoadAsked, d.serial);
      asked.text = d.text;
      Feed(asked);
      webkit_web_view_load_uri(view, d.text.c_str());
      const char* spelled = webkit_web_view_get_uri(view);
      if (spelled && *spelled && d.text != spelled) {
        asked.text = spelled;
        Feed(std::move(asked));
      }
      break;
    }
    case DecisionType::kReloadPage:
      webkit_web_view_reload(view);
      break;
    case DecisionType::kStopEngine:
      webkit_web_view_stop_loading(view);
      break;
    case DecisionType::kUsePolicy:
      if (policy) webkit_policy_decision_use(policy);
      break;
    case DecisionType::kIgnorePolicy:
      if (policy) webkit_policy_decision_ignore(policy);
      break;
    case DecisionType::kTranslateUrl:
      host_.TranslateUrl(d.text);
      break;
    case DecisionType::kSetUpDocumentView: {
      // Before the document exists (load start, its answer): the engine takes the page's scroll
      // bar style when it creates the document, not afterwards.
      DOCHOSTUIINFO info;
      info.cbSize = sizeof(info);
      host_.GetHostInfo(info);
      host_style_->Apply(info.dwFlags);
      break;
    }
    case DecisionType::kMarkHistoryBoundary:
      history_->MarkBoundary();
      break;
    case DecisionType::kNewDocument:
      windows_->NewDocument();
      break;
    case DecisionType::kShowErrorPage:
      ShowErrorPage(d.text, d.failure);
      break;
    case DecisionType::kCompleteLater:
      CompleteLater(d.serial);
      break;
    case DecisionType::kMeasureBody:
      if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
        webkit_web_resource_get_data(resource, cancellable_.get(), OnBodyRead, Ask(d.serial));
      } else {
        LoadEvent measured = Event(EventType::kBodyMeasured, d.serial);
        Feed(std::move(measured));  // nothing to measure: an empty body
      }
      break;
    case DecisionType::kReadTitle:
      // WebKit may tell the title only after LOAD_FINISHED: ask the document itself.
      webkit_web_view_evaluate_javascript(view, "document.title", -1, kScriptWorld, nullptr,
                                          cancellable_.get(), OnTitleRead, Ask(d.serial));
      break;
    case DecisionType::kDocumentComplete:
      break;  // raised by Feed
    case DecisionType::kWatchStart:
      watch_.Start(d.serial);
      break;
    case DecisionType::kWatchBegan:
    case DecisionType::kWatchAnswered:
      watch_.Judge();
      break;
    case DecisionType::kWatchData:
      break;  // the machine keeps the time: the watch's timer finds the load alive
    case DecisionType::kWatchStop:
      watch_.Stop();
      break;
    case DecisionType::kFrozenWatch:
      responsiveness_->Watch(d.serial);
      break;
    case DecisionType::kFrozenCancel:
      responsiveness_->Cancel();
      break;
    case DecisionType::kEndPageProcess:
      webkit_web_view_terminate_web_process(view);
      break;
    case DecisionType::kDismissDialog:
      dialogs_->Dismiss();
      break;
    case DecisionType::kProbePage:
      probe_->Watch(d.serial);
      break;
    case DecisionType::kProbeStop:
      probe_->Stop();
      break;
    case DecisionType::kAskPassword:
      if (question_) events_.AuthenticationAsked(*question_);
      break;
    case DecisionType::kAnswerPassword:
      if (answer_) {
        AuthAnswer answer = std::move(*answer_);
        answer_ = nullptr;
        authentication_->Answer(std::move(answer));
      }
      break;
    case DecisionType::kAbandonPassword:
      authentication_->Abandon();
      events_.AuthenticationEnded();
      break;
    case DecisionType::kPasswordEnded:
      events_.AuthenticationEnded();
      break;
    case DecisionType::kLog:
      COBALUNE_LOG_EVENT("%s", d.text.c_str());
      break;
  }
}

WebKitBrowser::Pending* WebKitBrowser::Ask(uint64_t serial) {
  return new Pending{this, serial, GRef<GCancellable>::Ref(cancellable_.get())};
}

WebKitBrowser* WebKitBrowser::Alive(const Pending& pending) {
  return g_cancellable_is_cancelled(pending.alive.get()) ? nullptr : pending.self;
}

void WebKitBrowser::Navigate(const std::string& url, SilenceWait wait) {
  LoadEvent event = Event(EventType::kNavigate);
  event.text = url;
  event.wait = wait;
  event.flag = IsLoadableAddress(url);
  Feed(std::move(event));
}

void WebKitBrowser::Reload() {
  Feed(Event(EventType::kReload));
}

StopResult WebKitBrowser::StopLoading() {
  LoadEvent event = Event(EventType::kStop);
  event.flag = webkit_web_view_is_loading(view_.get());
  Feed(std::move(event));
  return machine_.LastStop();
}

void WebKitBrowser::AnswerAuthentication(AuthAnswer answer) {
  answer_ = &answer;
  LoadEvent event = Event(EventType::kPasswordAnswered);
  event.flag = answer.confirmed;
  event.outcome = answer.refusal;
  Feed(std::move(event));
  // A question the machine no longer knows still goes back to the engine, never left waiting.
  if (answer_) authentication_->Answer(std::move(answer));
  answer_ = nullptr;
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

void WebKitBrowser::ShowErrorPage(const std::string& uri, LoadFailure failure) {
  // Shown in place of the failed document, under its address when that is one; the engine asks
  // no policy for it.
  const std::string address =
      IsLoadableAddress(uri) && TopLevelMayShow(uri) ? uri : std::string("about:blank");
  webkit_web_view_load_alternate_html(view_.get(), ErrorPageHtml(failure, uri).c_str(),
                                      address.c_str(), nullptr);
}

void WebKitBrowser::CompleteLater(uint64_t serial) {
  // Raised from the main loop, not inside the engine's signal.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        if (WebKitBrowser* self = Alive(*pending))
          self->Feed(self->Event(EventType::kCompleteNow, pending->serial));
        return G_SOURCE_REMOVE;
      },
      Ask(serial), [](gpointer data) { delete static_cast<Pending*>(data); });
}

std::vector<std::string> WebKitBrowser::OtherChannels() const {
  std::vector<std::string> others;
  const auto& all = channel_addresses_;
  const std::string& watched = machine_.WatchedAddress();
  if (std::find(all.begin(), all.end(), watched) == all.end()) return others;
  for (const std::string& address : all)
    if (address != watched && std::find(others.begin(), others.end(), address) == others.end())
      others.push_back(address);
  if (!others.empty())
    COBALUNE_LOG_EVENT("no answer after %.1f s, asking the other channels' servers",
                       static_cast<double>(machine_.Silence(NowMs()).since_start.count()) / 1000.0);
  return others;
}

}  // namespace cobalune
