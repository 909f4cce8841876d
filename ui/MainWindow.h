// The login window itself: the widgets from main.ui, the embedded browser, and the wiring of
// their events to the window's behaviour (TfmMain).
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <memory>

#include "AuthPrompt.h"
#include "CertificateBox.h"
#include "GRef.h"
#include "Main.h"
#include "PinBox.h"
#include "WebBrowserWithUI.h"
#include "WebKitBrowser.h"
#include "WindowBoxes.h"
#include "WindowKeys.h"

namespace cobalune {

class BoxGate;
class TextScaleFollower;
class TfrmSettings;
class ZoomKeeper;

class MainWindow final : public IMainView, public IBrowserEvents {
 public:
  // The settings are the program's (main's), shared with the settings dialog; they must outlive
  // the window. The bounds limit how long a channel that does not answer is waited for. The
  // network monitor (GIO's default when none is given) tells when the network comes back.
  MainWindow(GtkApplication* application, Settings& settings,
             const LoadBounds& bounds = LoadBoundsFromEnvironment(),
             GNetworkMonitor* monitor = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window and runs its creation event, which loads the stored channel.
  void Show();

  GtkWindow* Window() const { return window_.get(); }
  // A widget of the layout by its id ("pnlWb", "cbChanel", ...).
  GtkWidget* Control(const char* id) const;
  TfmMain& Form() { return form_; }
  WebKitBrowser& Browser() { return *wb_; }
  TWebBrowserWithUI& BrowserControl() { return control_; }
  // The settings dialog while it is open from this window; there is one at a time.
  TfrmSettings* SettingsDialog() const { return frmSettings.get(); }
  // The password prompt while a server or proxy asks for one.
  AuthPrompt* PasswordPrompt() const { return password_prompt_.get(); }
  // The box "选择证书" while a server asks for a client certificate, and the box "输入 PIN"
  // while the token of the certificate chosen asks for its PIN.
  CertificateBox* CertificatePrompt() const { return certificate_box_.get(); }
  PinBox* PinPrompt() const { return pin_box_.get(); }
  // The boxes over the window, as they wait for it (BoxGate).
  const WindowBoxes& Boxes() const;
  // The page's zoom in percent, as the keys left it (config.ini's Custom/Zoom at start).
  int Zoom() const { return zoom_; }

  // IMainView
  void SetTitle(const std::string& text, int32_t color) override;
  void SelectChannel(int index) override;
  int SelectedChannel() const override;
  void SetBrowserVisible(bool visible) override;
  void Close() override;
  void SetOnScreen(bool shown) override;
  void ShowCannotOpenAddress(const std::string& url) override;
  std::string ChannelName(int index) const override;
  void ShowOutcomes(const std::vector<std::string>& lines) override;
  void ScheduleRetry(std::chrono::milliseconds delay) override;

  // IBrowserEvents
  void DocumentComplete() override;
  void NewWindow2() override;
  void NewWindowLaunching(const std::string& url) override;
  void NewWindowOpened(const std::string& url) override;
  void NewWindowFailed(const std::string& url) override;
  void AuthenticationAsked(const AuthQuestion& question) override;
  void AuthenticationEnded() override;

 private:
  static MainWindow* From(gpointer widget);
  static gboolean OnCloseRequest(MainWindow* self);
  // Handlers named in main.ui.
  static void cbChanelChange(GtkDropDown* list, GParamSpec*, gpointer);
  static void btnClearCacheClick(GtkButton* button, gpointer);
  static void btnSettingsClick(GtkButton* button, gpointer);
  static void btnRetryClick(GtkButton* button, gpointer);
  // F5, Ctrl+R, Escape, Alt+Left and Alt+Right (WindowKeys); false lets the key go on.
  bool OnPageKey(PageKey key);
  // An item of the channel list was activated; the selection may not have changed.
  static void OnChannelActivated(GtkListView* list, guint position, MainWindow* self);
  static void OnChannelListShown(MainWindow* self);
  // The monitor's availability or connectivity changed.
  static void OnNetworkChanged(MainWindow* self);
  // The cache is being cleared (the window takes no input meanwhile).
  bool Clearing() const;
  void WaitForTheClearing();
  void WatchChannelPicks();

  // The zoom keys: a step, kept in config.ini once the steps stop.
  void ZoomPage(ZoomKey key);
  // Shows the page at its zoom.
  void ApplyZoom();
  // The boxes of a certificate's questions, made as the gate lets them show.
  GtkWindow* ShowCertificateBox(const AuthQuestion& question);
  GtkWindow* ShowPinBox(const AuthQuestion& question);
  // Records a completed document whose title marks a failed channel.
  void LogFailedTitle();

  Settings& settings_;
  GRef<GtkBuilder> builder_;
  GRef<GtkWindow> window_;
  bool destroyed_ = false;
  bool closed_ = false;  // by the user or the program; the page no longer reaches it
  TWebBrowserWithUI control_;
  std::unique_ptr<WebKitBrowser> wb_;
  TfmMain form_;
  // The channel list's selected item as the program knows it, -1 for none. Kept here rather
  // than read back from the drop-down: from GTK 4.10 on, the drop-down selects its first item
  // by itself when it is told to select none.
  int channel_ = -1;
  int zoom_ = 100;
  std::unique_ptr<ZoomKeeper> zoom_keeper_;  // writes the zoom away from this thread
  std::unique_ptr<TextScaleFollower> text_scale_;
  std::unique_ptr<WindowKeys> keys_;
  // The settings dialog, by its layout name; owned here, so that it ends with the window and
  // never outlives the application.
  std::unique_ptr<TfrmSettings> frmSettings;
  std::unique_ptr<AuthPrompt> password_prompt_;
  std::unique_ptr<CertificateBox> certificate_box_;
  std::unique_ptr<PinBox> pin_box_;
  GRef<GNetworkMonitor> monitor_;
  guint retry_timer_ = 0;  // ScheduleRetry's
  // While the cache is cleared nothing starts a load: the network's report and a retry that
  // came due wait for the clearing's end, checked by this timer.
  guint after_clearing_timer_ = 0;
  bool retry_after_clearing_ = false;
  GtkListView* channel_list_ = nullptr;  // inside cbChanel's popup
  // The selection changed since the channel list was last opened.
  bool picked_other_ = false;
  // The box telling which addresses the desktop could not open, while it is open; the addresses
  // of one that waits for the window to be on the screen.
  GtkWindow* cannot_open_box_ = nullptr;
  std::vector<std::string> cannot_open_waiting_;
  // The boxes over the window (WindowBoxes); the question's box (password, certificate, PIN)
  // while it waits.
  std::unique_ptr<BoxGate> gate_;
  uint64_t password_ticket_ = 0;
};

}  // namespace cobalune
