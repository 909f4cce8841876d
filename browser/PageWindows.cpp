#include "PageWindows.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "DesktopLaunch.h"
#include "LoadWatch.h"
#include "Log.h"
#include "NavigationRules.h"

namespace cobalune {
namespace {

// The host of an address, for the log: never the path or query of what the page opened.
std::string HostForLog(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return "?";
  const char* host = g_uri_get_host(parsed);
  std::string text = host && *host ? host : SchemeOf(uri) + ":";
  g_uri_unref(parsed);
  return text;
}

// A launch of the desktop's browser in flight. It holds the application, so the program does
// not end before the address is handed over; the page's windows hear the outcome while it lives.
struct Launch {
  Launch(PageWindows* windows, GCancellable* cancellable, std::string address)
      : self(windows),
        alive(GRef<GCancellable>::Ref(cancellable)),
        uri(std::move(address)),
        app(GRef<GApplication>::Ref(g_application_get_default())) {
    if (app) g_application_hold(app.get());
  }
  ~Launch() {
    if (app) g_application_release(app.get());
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;
  bool Gone() const { return g_cancellable_is_cancelled(alive.get()); }

  PageWindows* self;
  GRef<GCancellable> alive;
  std::string uri;
  GRef<GApplication> app;
};

// What a hidden view's expiry timer needs.
struct Expiry {
  PageWindows* self;
  WebKitWebView* view;
};

}  // namespace

PageWindows::PageWindows(WebKitWebView* view, IBrowserEvents& events, IDocHostUIHandler& host)
    : view_(view),
      events_(events),
      host_(host),
      cancellable_(GRef<GCancellable>::Adopt(g_cancellable_new())) {
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
}

PageWindows::~PageWindows() {
  Stop();
}

void PageWindows::NewDocument() {
  LogUntoldRefusals();
  window_limit_.NewDocument();
}

void PageWindows::LogUntoldRefusals() {
  if (const int untold = refusals_.PageLeft())
    COBALUNE_LOG_EVENT("... %d more windows the page opened were refused", untold);
}

void PageWindows::Stop() {
  LogUntoldRefusals();
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_, this);
  for (const BlankWindow& window : blank_windows_) {
    g_signal_handlers_disconnect_by_data(window.view.get(), this);
    if (window.expiry) g_source_remove(window.expiry);
  }
  blank_windows_.clear();
}

std::vector<WebKitWebView*> PageWindows::BlankWindowViews() const {
  std::vector<WebKitWebView*> views;
  for (const BlankWindow& window : blank_windows_) views.push_back(window.view.get());
  return views;
}

GtkWidget* PageWindows::OnCreate(WebKitWebView* view, WebKitNavigationAction* action,
                                 PageWindows* self) {
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = target ? target : "";
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (NewWindowFor(uri) != NewWindow::kAwaitAddress) {
    self->OpenWindowOutside(uri, gesture);  // may destroy this object
    return nullptr;
  }
  if (self->blank_windows_.size() >= kMaxBlankWindows) {
    if (self->refusals_.Refused())
      COBALUNE_LOG_EVENT(
          "A window the page opened without an address was refused: %zu wait already",
          self->blank_windows_.size());
    return nullptr;
  }
  // A window opened without an address gets it afterwards (w.location = ...): a hidden view
  // related to ours catches its first navigation.
  BlankWindow blank;
  blank.view = GRef<WebKitWebView>::RefSink(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, nullptr)));
  blank.user_gesture = gesture;
  g_signal_connect(blank.view.get(), "decide-policy", G_CALLBACK(OnBlankWindowPolicy), self);
  g_signal_connect(blank.view.get(), "close", G_CALLBACK(OnBlankWindowClose), self);
  blank.expiry = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kBlankWindowSeconds, OnBlankWindowExpired,
      new Expiry{self, blank.view.get()}, [](gpointer data) { delete static_cast<Expiry*>(data); });
  GtkWidget* widget = GTK_WIDGET(blank.view.get());
  self->blank_windows_.push_back(std::move(blank));
  return widget;
}

gboolean PageWindows::OnBlankWindowPolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, PageWindows* self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = target ? target : "";
  if (NewWindowFor(uri) == NewWindow::kAwaitAddress) {
    webkit_policy_decision_use(decision);  // the new window's initial empty document
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Only now is the target known; the window limit judges it here, by the click or key press
  // that opened the window or gave it its address.
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  for (const BlankWindow& window : self->blank_windows_)
    if (window.view.get() == view) gesture = gesture || window.user_gesture;
  self->ForgetBlankWindow(view);
  self->OpenWindowOutside(uri, gesture);  // may destroy this object
  return TRUE;
}

void PageWindows::OnBlankWindowClose(WebKitWebView* view, PageWindows* self) {
  self->ForgetBlankWindow(view);
}

gboolean PageWindows::OnBlankWindowExpired(gpointer data) {
  const Expiry* expiry = static_cast<const Expiry*>(data);
  PageWindows* self = expiry->self;
  for (BlankWindow& window : self->blank_windows_)
    if (window.view.get() == expiry->view) window.expiry = 0;  // this timer ends now
  COBALUNE_LOG_EVENT("A window the page opened without an address got none in %u s: dropped",
                     kBlankWindowSeconds);
  self->ForgetBlankWindow(expiry->view);
  return G_SOURCE_REMOVE;
}

void PageWindows::ForgetBlankWindow(WebKitWebView* view) {
  auto found =
      std::find_if(blank_windows_.begin(), blank_windows_.end(),
                   [view](const BlankWindow& window) { return window.view.get() == view; });
  if (found == blank_windows_.end()) return;
  g_signal_handlers_disconnect_by_data(view, this);
  if (found->expiry) g_source_remove(found->expiry);
  // Destroyed once the engine is done with the signal it is in.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
      found->view.release(), g_object_unref);
  blank_windows_.erase(found);
}

bool PageWindows::OwnsView(WebKitWebView* view) const {
  return std::any_of(blank_windows_.begin(), blank_windows_.end(),
                     [view](const BlankWindow& window) { return window.view.get() == view; });
}

void PageWindows::OpenWindowOutside(const std::string& uri, bool user_gesture) {
  if (!window_limit_.Allow(uri, user_gesture)) {
    if (refusals_.Refused())
      COBALUNE_LOG_EVENT(
          "A window on %s was not opened: the page had already opened one without a click or "
          "key press",
          HostForLog(uri).c_str());
    return;
  }
  // Made before NewWindow2, which may destroy this object; the launch outlives it.
  std::unique_ptr<Launch> launch;
  if (NewWindowFor(uri) == NewWindow::kDesktopBrowser)
    launch = std::make_unique<Launch>(this, cancellable_.get(), uri);
  // The launcher's display, for the browser's activation token; taken while `this` lives.
  const auto display = GRef<GdkDisplay>::Ref(gtk_widget_get_display(GTK_WIDGET(view_)));
  host_.TranslateUrl(uri);
  events_.NewWindow2();
  // `this` may be gone now.
  if (!launch) return;
  const std::string address = launch->uri;
  auto shared = std::shared_ptr<Launch>(std::move(launch));
  OpenInDefaultBrowser(
      display.get(), address, LoadBoundsFromEnvironment().browser_settles,
      [shared] {
        if (!shared->Gone()) shared->self->events_.NewWindowLaunching(shared->uri);
      },
      [launch = shared](const GError* error) {
        if (error)
          COBALUNE_LOG_EVENT("The desktop could not open a window on %s in a browser: %s",
                             HostForLog(launch->uri).c_str(), error->message);
        if (launch->Gone()) return;
        // The window may close itself here; the application is released only
        // afterwards.
        if (!error)
          launch->self->events_.NewWindowOpened(launch->uri);
        else
          launch->self->events_.NewWindowFailed(launch->uri);
      });
}

}  // namespace cobalune
