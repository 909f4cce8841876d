// The boxes over the login window while it is not on the screen: before its first frame, and
// while it is away for a hand-off (the browser has the address but has not settled yet). A box
// never shows without its window; it comes back with the window when the launch fails, goes
// with it when the launcher closes, and a box of failed addresses keeps the launcher.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "CannotOpenBox.h"
#include "ErrorBox.h"
#include "Fixture.h"
#include "LoginWindowFixture.h"
#include "MainWindow.h"
#include "Settings.h"
#include "Utils.h"

namespace cobalune {
namespace {

using fixture::RunUntil;

constexpr char kLoginHost[] = "www.cobalune.com";
constexpr char kLoginPath[] = "/ClientLogin.aspx";
const std::string kProduct = "http://app.cobalune.com/main.aspx";
const std::string kForeign = "http://example.org/news";

std::string PageRunning(const std::string& script) {
  return "<!doctype html><html><head><meta charset='utf-8'><title>Cobalune 登录</title></head>"
         "<body><p>登录成功</p><script>setTimeout(function(){" +
         script + "}, 300);</script></body></html>";
}

GtkWidget* FindButton(GtkWidget* widget, const char* label) {
  if (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)
    return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    if (GtkWidget* found = FindButton(child, label)) return found;
  return nullptr;
}

class HandOffBoxesTest : public fixture::LoginWindowFixture {
 protected:
  void Open() { OpenLoginWindow(); }
  GtkWidget* Login() const { return GTK_WIDGET(login_->Window()); }

  // The visible top-level window over the login window with this title, null when none.
  GtkWindow* Box(const char* title) const {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      GtkWindow* window = GTK_WINDOW(item->data);
      if (gtk_window_get_transient_for(window) == login_->Window() &&
          gtk_widget_get_visible(GTK_WIDGET(window)) &&
          g_strcmp0(gtk_window_get_title(window), title) == 0)
        found = window;
    }
    g_list_free(windows);
    return found;
  }
  bool Mapped(GtkWindow* window) const {
    return window && gtk_widget_get_mapped(GTK_WIDGET(window));
  }
  GtkWindow* Prompt() const {
    AuthPrompt* prompt = login_->PasswordPrompt();
    return prompt && prompt->Asking() ? prompt->Window() : nullptr;
  }
  GtkWindow* SettingsWindow() const {
    return login_->SettingsDialog() ? login_->SettingsDialog()->Window() : nullptr;
  }
  // Every box over the login window that shows has its window on the screen under it.
  bool NoBoxWithoutItsWindow() const {
    bool held = true;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      GtkWindow* window = GTK_WINDOW(item->data);
      if (gtk_window_get_transient_for(window) == login_->Window() &&
          gtk_widget_get_visible(GTK_WIDGET(window)))
        held = held && gtk_widget_get_mapped(Login());
    }
    g_list_free(windows);
    return held;
  }
  bool LoginWindowClosed() const {
    GList* windows = gtk_window_list_toplevels();
    const bool closed = g_list_find(windows, login_->Window()) == nullptr;
    g_list_free(windows);
    return closed;
  }
  // The page opens a window on url, and the desktop starts its browser for it.
  void PageOpens(const std::string& url) {
    login_->BrowserControl().TranslateUrl(url);
    login_->NewWindow2();
    login_->NewWindowLaunching(url);
  }
};

TEST_F(HandOffBoxesTest, ABoxAskedBeforeTheWindowsFirstFrameShowsAfterIt) {
  site().SetPage(kLoginHost, kLoginPath, PageRunning(""));
  Open();
  // As an error raised while the window is created is shown: the window has not drawn yet.
  ShowErrorBox(login_->Window(), "an error");
  EXPECT_EQ(Box("Cobalune"), nullptr);
  ASSERT_TRUE(RunUntil([&] { return Mapped(Box("Cobalune")); }));
  EXPECT_TRUE(gtk_widget_get_mapped(Login()));
  // Shown over a window the compositor shows, it is drawn, on Wayland too.
  EXPECT_TRUE(fixture::WaitForFrames(GTK_WIDGET(Box("Cobalune")), 2));
}

// The page asks for a password (a picture of its own behind a 401) while the window is away.
TEST_F(HandOffBoxesTest, APasswordAskedWhileAwayWaitsForTheWindow) {
  for (const int browser_status : {1, 0}) {
    SCOPED_TRACE(browser_status ? "the browser fails" : "the browser takes the address");
    site().Reset();
    fixture::HeldDefaultBrowser browser;
    MockSite::Response picture;
    picture.status = 401;
    picture.body = "no";
    picture.headers = {{"WWW-Authenticate", "Basic realm=\"pictures\""}};
    site().SetResponse(kLoginHost, "/auth.gif", picture);
    site().SetPage(kLoginHost, kLoginPath,
                   PageRunning("window.open('" + kProduct +
                               "'); setTimeout(function(){ var picture = new Image();"
                               " picture.src = '/auth.gif'; document.body.appendChild(picture);"
                               " }, 300);"));
    Open();
    ASSERT_TRUE(WaitForRecordedUris(1));
    // The question came while the window is away: the prompt waits for it.
    ASSERT_TRUE(RunUntil([&] { return login_->Boxes().WaitingCount() == 1; }));
    EXPECT_FALSE(gtk_widget_get_visible(Login()));
    EXPECT_EQ(login_->PasswordPrompt(), nullptr);
    EXPECT_TRUE(login_->Form().AwayForHandOff());

    browser.End(browser_status);
    if (browser_status != 0) {
      // Back with the window: the prompt, then the box with the address, each drawn over it.
      ASSERT_TRUE(RunUntil([&] { return Mapped(Prompt()) && Mapped(Box(kCannotOpenTitle)); }));
      EXPECT_TRUE(gtk_widget_get_mapped(Login()));
      EXPECT_TRUE(NoBoxWithoutItsWindow());
      EXPECT_TRUE(fixture::WaitForFrames(GTK_WIDGET(Prompt()), 2));
      EXPECT_TRUE(fixture::WaitForFrames(GTK_WIDGET(Box(kCannotOpenTitle)), 2));
      EXPECT_STREQ(gtk_window_get_title(Prompt()), "身份验证");
    } else {
      // The launcher closes; the question about the login page goes with it.
      ASSERT_TRUE(RunUntil([&] { return LoginWindowClosed(); }));
      EXPECT_TRUE(login_->Form().HandedOff());
      EXPECT_EQ(login_->PasswordPrompt(), nullptr);
      EXPECT_EQ(login_->Boxes().WaitingCount(), 0u);
    }
    login_.reset();
  }
}

TEST_F(HandOffBoxesTest, OpenBoxesLeaveWithTheWindowAndComeBackWithIt) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "the browser takes the address" : "the browser fails");
    site().SetPage(kLoginHost, kLoginPath, PageRunning(""));
    Open();
    ASSERT_TRUE(fixture::WaitForFrames(Login(), 1));
    ShowErrorBox(login_->Window(), "an error");
    g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
    ASSERT_TRUE(RunUntil([&] { return Mapped(Box("Cobalune")) && Mapped(SettingsWindow()); }));
    GtkWindow* error = Box("Cobalune");
    GtkWindow* settings = SettingsWindow();
    // The settings dialog's colour picker, over the dialog.
    g_signal_emit_by_name(login_->SettingsDialog()->Control("btnSelectColor"), "clicked");
    GtkWindow* picker = GTK_WINDOW(login_->SettingsDialog()->Control("dColor"));
    ASSERT_TRUE(RunUntil([&] { return Mapped(picker); }));

    PageOpens(kProduct);
    EXPECT_FALSE(gtk_widget_get_visible(Login()));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(error)));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(settings)));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(picker)));
    if (taken) {
      login_->NewWindowOpened(kProduct);
      ASSERT_TRUE(RunUntil([&] { return LoginWindowClosed(); }));
      EXPECT_EQ(Box("Cobalune"), nullptr);
    } else {
      login_->NewWindowFailed(kProduct);
      ASSERT_TRUE(RunUntil([&] {
        return Mapped(error) && Mapped(settings) && Mapped(picker) && Mapped(Box(kCannotOpenTitle));
      }));
      EXPECT_TRUE(gtk_widget_get_mapped(Login()));
      EXPECT_TRUE(NoBoxWithoutItsWindow());
      EXPECT_TRUE(fixture::WaitForFrames(GTK_WIDGET(settings), 2));
    }
    login_.reset();
  }
}

// A page's alert() is drawn by the engine inside the page: it is away with the window, holds the
// page's script meanwhile and is there again when the window comes back.
TEST_F(HandOffBoxesTest, AScriptDialogStaysWithThePageWhileTheWindowIsAway) {
  fixture::HeldDefaultBrowser browser;
  site().SetPage(kLoginHost, kLoginPath,
                 PageRunning("window.open('" + kProduct +
                             "'); setTimeout(function(){ alert('注意'); fetch('/after-alert'); },"
                             " 300);"));
  Open();
  const auto dialog = [&]() -> GtkWidget* {
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(login_->Browser().View())); child;
         child = gtk_widget_get_next_sibling(child))
      if (g_str_has_suffix(G_OBJECT_TYPE_NAME(child), "ScriptDialogImpl")) return child;
    return nullptr;
  };
  ASSERT_TRUE(WaitForRecordedUris(1));
  ASSERT_TRUE(RunUntil([&] { return dialog() != nullptr; }));
  EXPECT_FALSE(gtk_widget_get_visible(Login()));
  EXPECT_FALSE(gtk_widget_is_drawable(dialog()));
  browser.End(1);
  ASSERT_TRUE(RunUntil([&] { return Mapped(Box(kCannotOpenTitle)); }));
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(gtk_widget_is_drawable(dialog()));
  EXPECT_EQ(site().RequestCount("www.cobalune.com/after-alert"), 0);  // it waits for the user
}

TEST_F(HandOffBoxesTest, AFailedAddressKeepsTheLauncherAfterTheHandOffUntilItsBoxIsClosed) {
  site().SetPage(kLoginHost, kLoginPath, PageRunning(""));
  Open();
  ASSERT_TRUE(fixture::WaitForFrames(Login(), 1));
  PageOpens(kProduct);
  ASSERT_FALSE(gtk_widget_get_visible(Login()));
  // Another window the page opened fails meanwhile: the window comes back with its box.
  login_->BrowserControl().TranslateUrl(kForeign);
  login_->NewWindow2();
  login_->NewWindowFailed(kForeign);
  ASSERT_TRUE(RunUntil([&] { return Mapped(Box(kCannotOpenTitle)); }));
  GtkWindow* box = Box(kCannotOpenTitle);
  // The browser then takes the product's address: the box and its window stay.
  login_->NewWindowOpened(kProduct);
  EXPECT_TRUE(login_->Form().HandedOff());
  EXPECT_TRUE(fixture::WaitForFrames(GTK_WIDGET(box), 2));
  EXPECT_FALSE(LoginWindowClosed());
  EXPECT_TRUE(gtk_widget_get_mapped(Login()));
  // Once it is closed, the launcher closes.
  GtkWidget* close = FindButton(GTK_WIDGET(box), kCloseButton);
  ASSERT_NE(close, nullptr);
  g_signal_emit_by_name(close, "clicked");
  EXPECT_TRUE(RunUntil([&] { return LoginWindowClosed(); }));
}

}  // namespace
}  // namespace cobalune
