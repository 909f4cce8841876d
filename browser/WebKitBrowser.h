// The engine layer: the browser component the login window relies on, over WebKitWebView.
// The WebKit calls stay in here; the program sees IBrowserComponent, its events arrive
// through IBrowserEvents and the host handler customises the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/BrowserComponent.h"
#include "browser/CaretBlink.h"
#include "browser/GRef.h"

namespace cobalune {

// Titles of the layer's own error pages. The login window recognises failed loads by them.
inline constexpr std::string_view kCannotDisplayTitle = "无法显示该网页";
inline constexpr std::string_view kPageNotFoundTitle = "无法找到该页";

// Why a document could not be shown; each has its own error page.
enum class LoadFailure { kNetwork, kNotFound, kServerError, kCrashed };

class WebKitBrowser final : public IBrowserComponent {
 public:
  // Both references must outlive the browser.
  WebKitBrowser(IBrowserEvents& events, IDocHostUIHandler& host);
  ~WebKitBrowser() override;
  WebKitBrowser(const WebKitBrowser&) = delete;
  WebKitBrowser& operator=(const WebKitBrowser&) = delete;

  void Navigate(const std::string& url) override;
  bool HasDocument() const override { return has_document_; }
  std::string DocumentTitle() const override { return title_; }
  void FocusDocument() override;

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

 private:
  // The state of the top-level load in progress.
  struct Load {
    uint64_t serial = 0;
    bool failed = false;              // load-failed came; its LOAD_FINISHED is no document
    int http_status = 0;              // of the main resource, 0 when there was none
    bool measure_body = false;        // an HTTP error answer of unknown length
    std::optional<LoadFailure> held;  // a short HTTP error answer held back for the error page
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
  static void OnTitleRead(GObject* source, GAsyncResult* result, gpointer data);
  static void OnBodyRead(GObject* source, GAsyncResult* result, gpointer data);

  bool DecideNavigation(WebKitNavigationPolicyDecision* decision);
  bool DecideResponse(WebKitResponsePolicyDecision* decision);
  void LoadFinished();
  void SetUpDocumentView();
  void ApplyHostFlags(uint32_t flags);
  void ShowErrorPage(const std::string& uri, LoadFailure failure);
  void CompleteDocument(uint64_t serial);
  bool TakeOwnNavigation(const std::string& uri);
  void ForgetBlankWindow(WebKitWebView* view);
  // Records the target, raises NewWindow2 and gives an http(s) target to the desktop's
  // browser. The window may close itself in NewWindow2 and destroy this object: nothing of
  // `this` is used after that call.
  void OpenWindowOutside(const std::string& uri);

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
  std::vector<GRef<WebKitWebView>> blank_windows_;
};

}  // namespace cobalune
