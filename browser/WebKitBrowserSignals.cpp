// The engine layer's ears: WebKit's signals about the view's loads, turned into the load
// machine's events (LoadMachine.h), and the handlers that need no machine (the context menu,
// downloads).
#include <memory>

#include "CertificateProblems.h"
#include "DownloadGuard.h"
#include "KerberosLog.h"
#include "LoadErrors.h"
#include "NavigationRules.h"
#include "WebKitBrowser.h"

namespace cobalune {
namespace {

// The main resource of a load, and whether its "failed" came: its "finished" is then no arrival.
struct MainResourceTag {
  uint64_t serial;
  GRef<GCancellable> alive;
  void* self;
  bool failed = false;
};

}  // namespace

void WebKitBrowser::OnLoadChanged(WebKitWebView*, WebKitLoadEvent load_event, WebKitBrowser* self) {
  switch (load_event) {
    case WEBKIT_LOAD_STARTED:
      self->Feed(self->Event(EventType::kStarted));
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED: {
      LoadEvent event = self->Event(EventType::kCommitted);
      event.text = self->Uri();
      self->Feed(std::move(event));
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      self->Feed(self->Event(EventType::kFinished));
      break;
  }
}

void WebKitBrowser::OnBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gsize length = 0;
  GError* error = nullptr;
  guchar* body =
      webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &error);
  g_free(body);
  g_clear_error(&error);  // an unreadable body counts as empty
  WebKitBrowser* self = Alive(*pending);
  if (!self) return;
  LoadEvent event = self->Event(EventType::kBodyMeasured, pending->serial);
  event.length = length;
  self->Feed(std::move(event));
}

void WebKitBrowser::OnTitleRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  WebKitWebView* view = WEBKIT_WEB_VIEW(source);
  GError* error = nullptr;
  auto value =
      GRef<JSCValue>::Adopt(webkit_web_view_evaluate_javascript_finish(view, result, &error));
  g_clear_error(&error);  // without an answer the engine's own idea of the title serves
  WebKitBrowser* self = Alive(*pending);
  if (!self) return;
  LoadEvent event = self->Event(EventType::kTitleRead, pending->serial);
  if (value && jsc_value_is_string(value.get())) {
    GCharPtr text(jsc_value_to_string(value.get()));
    event.text = text.get();
  } else if (const char* known = webkit_web_view_get_title(view)) {
    event.text = known;
  }
  self->Feed(std::move(event));
}

void WebKitBrowser::OnTitleChanged(WebKitWebView* view, GParamSpec*, WebKitBrowser* self) {
  LoadEvent event = self->Event(EventType::kTitleChanged);
  const char* title = webkit_web_view_get_title(view);
  event.text = title ? title : "";
  self->Feed(std::move(event));
}

gboolean WebKitBrowser::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri,
                                     GError* error, WebKitBrowser* self) {
  LoadEvent event = self->Event(EventType::kFailed);
  event.text = uri ? uri : "";
  event.failure = IsPolicyStop(error)     ? EngineFailure::kPolicy
                  : IsCancellation(error) ? EngineFailure::kCancelled
                                          : EngineFailure::kNetwork;
  event.outcome = NetworkOutcome(error);
  event.detail = FailureKind(error);
  self->Feed(std::move(event));
  return TRUE;  // never the engine's own error page
}

gboolean WebKitBrowser::OnTlsErrors(WebKitWebView*, const char*, GTlsCertificate*,
                                    GTlsCertificateFlags errors, WebKitBrowser* self) {
  // Never bypassed: load-failed follows and fails the load, saying what was wrong.
  LoadEvent event = self->Event(EventType::kCertificate);
  event.certificate = CertificateProblemsOf(errors);
  self->Feed(std::move(event));
  return FALSE;
}

void WebKitBrowser::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           WebKitBrowser* self) {
  LoadEvent event = self->Event(EventType::kPageProcessEnded);
  event.flag = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  event.detail = TerminationReason(reason);
  self->Feed(std::move(event));
}

void WebKitBrowser::OnProgress(WebKitWebView*, GParamSpec*, WebKitBrowser* self) {
  // The engine's progress moves as bytes of any of the load's resources arrive.
  self->Feed(self->Event(EventType::kProgress));
}

gboolean WebKitBrowser::OnUserKey(GtkEventControllerKey* controller, guint, guint, GdkModifierType,
                                  WebKitBrowser* self) {
  // A modifier alone (Ctrl of Ctrl+R, on its way to the window's shortcut) gives the page nothing.
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
  if (event && gdk_key_event_is_modifier(event)) return FALSE;
  self->Feed(self->Event(EventType::kUserInput));
  return FALSE;
}

void WebKitBrowser::OnUserClick(GtkGestureClick* gesture, int, double, double,
                                WebKitBrowser* self) {
  // Observed, never claimed: the page gets its click.
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
  self->Feed(self->Event(EventType::kUserInput));
}

void WebKitBrowser::OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                                          WebKitURIRequest*, WebKitBrowser* self) {
  if (resource != webkit_web_view_get_main_resource(view)) return;
  // The document's own answer: once it is in, the load cannot end in silence, whatever its
  // images and scripts do, and the page has arrived.
  auto* tag = new MainResourceTag{self->machine_.EngineLoad(),
                                  GRef<GCancellable>::Ref(self->cancellable_.get()), self};
  g_signal_connect(resource, "failed", G_CALLBACK(OnMainResourceFailed), tag);
  g_signal_connect_data(
      resource, "finished", G_CALLBACK(OnMainResourceFinished), tag,
      [](gpointer data, GClosure*) { delete static_cast<MainResourceTag*>(data); },
      GConnectFlags{});
}

void WebKitBrowser::OnMainResourceFailed(WebKitWebResource*, GError*, gpointer data) {
  // "finished" follows; the load's own failure is judged in load-failed.
  static_cast<MainResourceTag*>(data)->failed = true;
}

void WebKitBrowser::OnMainResourceFinished(WebKitWebResource*, gpointer data) {
  auto* tag = static_cast<MainResourceTag*>(data);
  if (tag->failed || g_cancellable_is_cancelled(tag->alive.get())) return;
  auto* self = static_cast<WebKitBrowser*>(tag->self);
  self->Feed(self->Event(EventType::kMainResourceArrived, tag->serial));
}

gboolean WebKitBrowser::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, WebKitBrowser* self) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
      LoadEvent event = self->Event(EventType::kNavigationPolicy);
      event.text = target ? target : "";
      event.redirect = webkit_navigation_action_is_redirect(action);
      event.reload = kind == WEBKIT_NAVIGATION_TYPE_RELOAD;
      event.back_forward = kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
      self->Feed(std::move(event), decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The window itself is handled in `create`.
      webkit_policy_decision_use(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      self->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      return TRUE;
  }
  return FALSE;
}

void WebKitBrowser::DecideResponse(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const bool shows =
      webkit_response_policy_decision_is_mime_type_supported(decision) && !IsAttachment(response);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    // Frames show what they can; nothing is ever saved to disk.
    if (shows)
      webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    else
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return;
  }
  const char* address = webkit_uri_response_get_uri(response);
  LoadEvent event = Event(EventType::kResponse);
  event.text = address ? address : "";
  event.status = static_cast<int>(webkit_uri_response_get_status_code(response));
  event.flag = shows && TopLevelMayShow(event.text);
  event.length = webkit_uri_response_get_content_length(response);
  // The answer of a load of the program's own that the engine's Kerberos question did not win.
  const bool watched = machine_.Watched() && machine_.EngineLoad() == machine_.Current();
  const unsigned attempt = machine_.Attempt();
  Feed(std::move(event), WEBKIT_POLICY_DECISION(decision));
  if (watched) LogKerberosRefusal(attempt, response);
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
