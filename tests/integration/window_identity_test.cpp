// How the desktop knows the launcher's windows: the login window and its boxes belong to the
// application, and on Wayland the compositor is told the .desktop file's id for every window,
// also for a window shown before the application exists and without a session bus.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopIdentity.h"
#include "ErrorBox.h"
#include "Fixture.h"
#include "MainWindow.h"
#include "Program.h"
#include "Settings.h"
#include "Utils.h"

namespace cobalune {
namespace {

using fixture::Program;
using fixture::RunUntil;

constexpr char kLoginHost[] = "www.cobalune.com";
constexpr char kLoginPath[] = "/ClientLogin.aspx";
const std::string kProduct = "http://app.cobalune.com/main.aspx";

// The login window in this process, as the program makes it: one of a registered application's
// windows.
class WindowIdentity : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    application_ =
        GRef<GtkApplication>::Adopt(gtk_application_new(kDesktopAppId, G_APPLICATION_NON_UNIQUE));
    g_application_set_default(G_APPLICATION(application_.get()));
    GError* error = nullptr;
    ASSERT_TRUE(g_application_register(G_APPLICATION(application_.get()), nullptr, &error))
        << (error ? error->message : "");
  }
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
    g_application_set_default(nullptr);
    application_.reset();
  }

  Settings settings_;
  std::unique_ptr<MainWindow> login_;
  GRef<GtkApplication> application_;
};

TEST_F(WindowIdentity, TheLoginWindowAndItsBoxesBelongToTheApplication) {
  settings_.AppDir = TestDir().string() + "/";
  LoadConfig(settings_);
  login_ = std::make_unique<MainWindow>(application_.get(), settings_);
  JoinDesktopApplication(login_->Window());
  login_->Show();
  // The message boxes: an error, a notice, the address the desktop could not open.
  ShowErrorBox(login_->Window(), "an error");
  ShowMessageBox(login_->Window(), "清理完成", "提示", GTK_MESSAGE_OTHER);
  login_->BrowserControl().TranslateUrl(kProduct);
  login_->NewWindow2();
  login_->NewWindowFailed(kProduct);
  // The boxes show once the login window has drawn its first frame.
  ASSERT_TRUE(fixture::RunUntil([&] { return login_->Boxes().WaitingCount() == 0; }));
  // The settings dialog and its colour picker.
  g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
  ASSERT_NE(login_->SettingsDialog(), nullptr);
  g_signal_emit_by_name(login_->SettingsDialog()->Control("btnSelectColor"), "clicked");

  // The settings dialog and its picker end with their object, which may outlive the login
  // window: they are not the application's, or it would run on after the login window closed.
  const GtkWindow* dialog = login_->SettingsDialog()->Window();
  const GObject* picker = G_OBJECT(login_->SettingsDialog()->Control("dColor"));
  GListModel* toplevels = gtk_window_get_toplevels();
  int shown = 0;
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto window = GRef<GtkWindow>::Adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
    if (!gtk_widget_get_visible(GTK_WIDGET(window.get()))) continue;
    ++shown;
    const bool owned_by_dialog = window.get() == dialog || G_OBJECT(window.get()) == picker;
    const char* title = gtk_window_get_title(window.get());
    EXPECT_EQ(gtk_window_get_application(window.get()),
              owned_by_dialog ? nullptr : application_.get())
        << G_OBJECT_TYPE_NAME(window.get()) << " \"" << (title ? title : "") << "\"";
  }
  EXPECT_EQ(shown, 6);  // the login window, three boxes, the dialog, the picker
}

// ---- On Wayland: what the compositor is told ---------------------------------------------

// The app ids a program sent for its toplevel windows, read from its protocol log
// (WAYLAND_DEBUG=client; objects are named xdg_toplevel@N, or xdg_toplevel#N by newer libwayland),
// in the order the windows were made. A window counts once the program
// has answered its first configure: by then it has sent every id it gives the window as it maps.
struct ToplevelIds {
  std::vector<std::string> settled;  // the last id of each window that has answered
  int unsettled = 0;
};

ToplevelIds ToplevelAppIds(const std::string& log) {
  static const std::regex kMade(
      R"re(-> (xdg_surface[@#]\d+)\.get_toplevel\(new id (xdg_toplevel[@#]\d+)\))re");
  static const std::regex kId(R"re(-> (xdg_toplevel[@#]\d+)\.set_app_id\("([^"]*)"\))re");
  static const std::regex kAnswered(R"re(-> (xdg_surface[@#]\d+)\.ack_configure\()re");
  struct Window {
    std::string surface, id;
    bool answered = false;
  };
  std::vector<Window> windows;
  std::map<std::string, size_t> current;  // a toplevel object's window; object ids are reused
  std::istringstream lines(log);
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, match, kMade)) {
      current[match[2]] = windows.size();
      windows.push_back({match[1], ""});
    } else if (std::regex_search(line, match, kId)) {
      if (auto found = current.find(match[1]); found != current.end())
        windows[found->second].id = match[2];
    } else if (std::regex_search(line, match, kAnswered)) {
      for (auto& [object, index] : current)
        if (windows[index].surface == match[1]) windows[index].answered = true;
    }
  }
  ToplevelIds ids;
  for (const Window& window : windows) {
    if (window.answered)
      ids.settled.push_back(window.id);
    else
      ++ids.unsettled;
  }
  return ids;
}

// A start of the real program and the windows it shows without any input.
struct ProgramCase {
  const char* name;
  std::string ini;
  std::map<std::string, std::string> environment;
  bool without_browser;  // the login page opens the product's window, which the desktop fails
  size_t windows;
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
  *out << c.name;
}

class WaylandAppId : public fixture::GuiTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    if (!fixture::OnWayland()) GTEST_SKIP() << "what a Wayland compositor is told";
  }
};

TEST_P(WaylandAppId, EveryWindowTellsTheCompositorTheDesktopFilesId) {
  const ProgramCase& c = GetParam();
  std::unique_ptr<fixture::UnusableDefaultBrowser> no_browser;
  if (c.without_browser) {
    no_browser = std::make_unique<fixture::UnusableDefaultBrowser>();
    site().SetPage(kLoginHost, kLoginPath,
                   "<!doctype html><html><head><title>Cobalune 登录</title></head><body><script>"
                   "window.open('" +
                       kProduct + "');</script></body></html>");
  }
  Program launcher(TestDir() / "app", c.ini);
  std::map<std::string, std::string> environment = c.environment;
  environment["WAYLAND_DEBUG"] = "client";
  launcher.Start(environment);
  ASSERT_TRUE(RunUntil([&] {
    return ToplevelAppIds(launcher.Stderr()).settled.size() >= c.windows || !launcher.Running();
  })) << ToplevelAppIds(launcher.Stderr()).settled.size()
      << " windows";
  EXPECT_TRUE(launcher.Running());
  launcher.Terminate();
  ASSERT_TRUE(launcher.WaitForExit());
  const ToplevelIds ids = ToplevelAppIds(launcher.Stderr());
  EXPECT_EQ(ids.settled, std::vector<std::string>(c.windows, kDesktopAppId));
  EXPECT_EQ(ids.unsettled, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , WaylandAppId,
    ::testing::Values(
        // A channel number outside the list: the login window and an error box.
        ProgramCase{"LoginWindowAndErrorBox", "[System]\nChannelIndex=5\n", {}, false, 2},
        // GTK gives a window the application's id only through the session bus.
        ProgramCase{"WithoutASessionBus",
                    "[System]\nChannelIndex=5\n",
                    {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}},
                    false,
                    2},
        // The box that stops the start-up comes before the application.
        ProgramCase{"StartupErrorBox", "[System]\nChannelIndex=x\n", {}, false, 1},
        ProgramCase{"CannotOpenBox", "", {}, true, 2}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

}  // namespace
}  // namespace cobalune
