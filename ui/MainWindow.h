// The login window itself: the widgets from main.ui, the embedded browser, and the wiring of
// their events to the window's behaviour (TfmMain).
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "browser/GRef.h"
#include "browser/WebBrowserWithUI.h"
#include "browser/WebKitBrowser.h"
#include "ui/Main.h"

namespace cobalune {

class MainWindow final : public IMainView, public IBrowserEvents {
 public:
  explicit MainWindow(GtkApplication* application);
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

  // IMainView
  void SetTitle(const std::string& text, int32_t color) override;
  void SelectChannel(int index) override;
  int SelectedChannel() const override;
  void SetBrowserVisible(bool visible) override;
  void Close() override;
  void ShowCannotOpenAddress(const std::string& url) override;

  // IBrowserEvents
  void DocumentComplete() override;
  void NewWindow2() override;
  void NewWindowOpened(const std::string& url) override;
  void NewWindowFailed(const std::string& url) override;

 private:
  static MainWindow* From(gpointer widget);
  static gboolean OnCloseRequest(MainWindow* self);
  // Handlers named in main.ui.
  static void cbChanelChange(GtkDropDown* list, GParamSpec*, gpointer);
  static void btnClearCacheClick(GtkButton* button, gpointer);
  static void btnSettingsClick(GtkButton* button, gpointer);

  void ShowHeaderPicture();

  GRef<GtkBuilder> builder_;
  GRef<GtkWindow> window_;
  bool destroyed_ = false;
  bool closed_ = false;  // by the user or the program; the page no longer reaches it
  TWebBrowserWithUI control_;
  std::unique_ptr<WebKitBrowser> wb_;
  TfmMain form_;
};

}  // namespace cobalune
