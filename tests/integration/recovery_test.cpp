// Recovering without a restart, in the real login window with the real engine and the mock
// site: a retry after every channel failed and the site came back (F5, Ctrl+R, the retry
// button, picking the selected channel again), the network's return through a monitor the test
// controls, history that stays within the channel, and the lines that say what failed.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Fixture.h"
#include "MainWindow.h"
#include "Utils.h"

// A network monitor the test switches, standing in for GIO's.
struct CobaluneTestMonitor {
  GObject parent;
  gboolean available;
  GNetworkConnectivity connectivity;
};
struct CobaluneTestMonitorClass {
  GObjectClass parent_class;
};

namespace {

void cobalune_test_monitor_iface_init(GNetworkMonitorInterface*) {}

gboolean cobalune_test_monitor_initable_init(GInitable*, GCancellable*, GError**) {
  return TRUE;
}

// A network monitor is initable.
void cobalune_test_monitor_initable_iface_init(GInitableIface* iface) {
  iface->init = cobalune_test_monitor_initable_init;
}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(CobaluneTestMonitor, cobalune_test_monitor, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_INITABLE,
                                              cobalune_test_monitor_initable_iface_init)
                            G_IMPLEMENT_INTERFACE(G_TYPE_NETWORK_MONITOR,
                                                  cobalune_test_monitor_iface_init))

namespace {

enum { kPropAvailable = 1, kPropMetered, kPropConnectivity };

void cobalune_test_monitor_get_property(GObject* object, guint id, GValue* value, GParamSpec*) {
  auto* self = reinterpret_cast<CobaluneTestMonitor*>(object);
  switch (id) {
    case kPropAvailable:
      g_value_set_boolean(value, self->available);
      break;
    case kPropMetered:
      g_value_set_boolean(value, FALSE);
      break;
    case kPropConnectivity:
      g_value_set_enum(value, self->connectivity);
      break;
  }
}

}  // namespace

static void cobalune_test_monitor_class_init(CobaluneTestMonitorClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = cobalune_test_monitor_get_property;
  g_object_class_override_property(object_class, kPropAvailable, "network-available");
  g_object_class_override_property(object_class, kPropMetered, "network-metered");
  g_object_class_override_property(object_class, kPropConnectivity, "connectivity");
}

static void cobalune_test_monitor_init(CobaluneTestMonitor* self) {
  self->available = TRUE;
  self->connectivity = G_NETWORK_CONNECTIVITY_FULL;
}

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::RunFor;
using fixture::RunUntil;
using Answer = MockSite::Answer;

using fixture::kLogin0;
using fixture::kLogin1;
using fixture::kLogin2;
const char* const kHosts[] = {"www.cobalune.com", "www.cobalune.cn", "www.cobalune.net"};
const std::string kLoginTitle = "Cobalune 登录";

class RecoveryTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    monitor_ =
        GRef<GObject>::Adopt(G_OBJECT(g_object_new(cobalune_test_monitor_get_type(), nullptr)));
  }
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }

  void Open(const std::string& ini = "") {
    settings_.AppDir = TestDir().string() + "/";
    if (!ini.empty()) fixture::WriteFile(TestDir() / "config.ini", ini);
    LoadConfig(settings_);
    login_ = std::make_unique<MainWindow>(nullptr, settings_, LoadBoundsFromEnvironment(),
                                          G_NETWORK_MONITOR(monitor_.get()));
    login_->Show();
  }

  void EveryChannel(Answer answer) {
    for (const char* host : kHosts) site().SetAnswer(host, answer);
  }
  bool PageVisible() { return gtk_widget_get_visible(login_->Control("pnlWb")); }
  bool ErrorPanelVisible() { return gtk_widget_get_visible(login_->Control("pnlError")); }
  std::string OutcomeText() { return gtk_label_get_text(GTK_LABEL(login_->Control("lblOutcome"))); }
  int ChannelRequests() {
    int count = 0;
    for (const auto& request : site().Requests())
      if (request.ends_with("/ClientLogin.aspx")) ++count;
    return count;
  }
  // The sequence has ended on the error panel, with the blank page behind it in.
  bool WaitForPanel() {
    return RunUntil([&] {
      return !login_->Form().FirstLoad() && ErrorPanelVisible() &&
             !webkit_web_view_is_loading(login_->Browser().View());
    });
  }
  bool WaitForLoginPage() {
    return RunUntil([&] {
      return !login_->Form().FirstLoad() && PageVisible() &&
             login_->Browser().DocumentTitle() == kLoginTitle;
    });
  }
  // The monitor reports the network.
  void Network(bool available) {
    auto* monitor = reinterpret_cast<CobaluneTestMonitor*>(monitor_.get());
    monitor->available = available;
    monitor->connectivity = available ? G_NETWORK_CONNECTIVITY_FULL : G_NETWORK_CONNECTIVITY_LOCAL;
    g_signal_emit_by_name(monitor_.get(), "network-changed", available);
  }
  // Only the connectivity changes, as when a captive portal is signed in to.
  void Connectivity(GNetworkConnectivity connectivity) {
    reinterpret_cast<CobaluneTestMonitor*>(monitor_.get())->connectivity = connectivity;
    g_object_notify(G_OBJECT(monitor_.get()), "connectivity");
  }
  // Picks a channel in the list, as the user does.
  void Pick(guint channel) {
    gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), channel);
  }
  std::string StoredIndex() {
    const std::string text = fixture::ReadFile(TestDir() / "config.ini");
    const auto at = text.find("ChannelIndex=");
    return at == std::string::npos ? "" : text.substr(at + 13, 1);
  }
  // A key press as the window's own shortcuts take it first.
  bool PressKey(guint key, GdkModifierType state) {
    return fixture::PressWindowShortcut(login_->Window(), key, state);
  }
  // The popup list of the channel list, whose activation is the user's pick.
  GtkListView* ChannelList() {
    std::vector<GtkWidget*> pending{login_->Control("cbChanel")};
    while (!pending.empty()) {
      GtkWidget* widget = pending.back();
      pending.pop_back();
      if (GTK_IS_LIST_VIEW(widget)) return GTK_LIST_VIEW(widget);
      for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
           child = gtk_widget_get_next_sibling(child))
        pending.push_back(child);
    }
    return nullptr;
  }

  GRef<GObject> monitor_;
  Settings settings_;
  std::unique_ptr<MainWindow> login_;
};

enum class RetryBy { kF5, kCtrlR, kButton, kPickAgain };

class RetryTest : public RecoveryTest, public ::testing::WithParamInterface<RetryBy> {};

TEST_P(RetryTest, AfterEveryChannelFailedTheSiteComesBack) {
  EveryChannel(Answer::ServerError500);
  Open();
  ASSERT_TRUE(WaitForPanel());
  EXPECT_EQ(OutcomeText(),
            "默认通道：服务器错误 500\n登录通道2：服务器错误 500\n登录通道3：服务器错误 500");
  EXPECT_EQ(login_->SelectedChannel(), 2);
  EXPECT_EQ(ChannelRequests(), 3);

  EveryChannel(Answer::LoginPage);
  switch (GetParam()) {
    case RetryBy::kF5:
      EXPECT_TRUE(PressKey(GDK_KEY_F5, GdkModifierType(0)));
      break;
    case RetryBy::kCtrlR:
      EXPECT_TRUE(PressKey(GDK_KEY_r, GDK_CONTROL_MASK));
      break;
    case RetryBy::kButton: {
      // The button is reached by Tab.
      GtkWidget* window = GTK_WIDGET(login_->Window());
      GtkWidget* button = login_->Control("btnRetry");
      // Tab finds only what is mapped: on a loaded machine the panel may be shown and not yet
      // laid out.
      ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(button); }));
      ASSERT_TRUE(fixture::WaitForFrames(window));
      // The window's focus widget: whether the window itself is active is the desktop's to say,
      // and a display with no window manager (newer GTK) may never make it so.
      bool reached = false;
      for (int i = 0; i < 20 && !reached; ++i) {
        gtk_widget_child_focus(window, GTK_DIR_TAB_FORWARD);
        reached = gtk_widget_is_focus(button);
      }
      EXPECT_TRUE(reached);
      g_signal_emit_by_name(button, "clicked");
      break;
    }
    case RetryBy::kPickAgain: {
      GtkListView* list = ChannelList();
      ASSERT_NE(list, nullptr);
      g_signal_emit_by_name(list, "activate", 2u);
      break;
    }
  }
  ASSERT_TRUE(WaitForLoginPage());
  EXPECT_EQ(login_->SelectedChannel(), 2);
  EXPECT_EQ(site().Requests().back(), kLogin2);
  EXPECT_FALSE(ErrorPanelVisible());
}

std::string RetryName(const ::testing::TestParamInfo<RetryBy>& info) {
  switch (info.param) {
    case RetryBy::kF5:
      return "F5";
    case RetryBy::kCtrlR:
      return "CtrlR";
    case RetryBy::kButton:
      return "Button";
    case RetryBy::kPickAgain:
      return "PickAgain";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(By, RetryTest,
                         ::testing::Values(RetryBy::kF5, RetryBy::kCtrlR, RetryBy::kButton,
                                           RetryBy::kPickAgain),
                         RetryName);

TEST_F(RecoveryTest, ARetryRunsTheSequenceWithItsSwitching) {
  EveryChannel(Answer::Refuse);
  Open();
  ASSERT_TRUE(WaitForPanel());
  // Only channel 0 comes back: the retry starts on channel 2 and moves on to it.
  site().SetAnswer("www.cobalune.com", Answer::LoginPage);
  g_signal_emit_by_name(login_->Control("btnRetry"), "clicked");
  ASSERT_TRUE(WaitForLoginPage());
  EXPECT_EQ(login_->SelectedChannel(), 0);
}

TEST_F(RecoveryTest, F5ReloadsAShownPage) {
  Open();
  ASSERT_TRUE(WaitForLoginPage());
  ASSERT_EQ(site().RequestCount(kLogin0), 1);
  EXPECT_TRUE(PressKey(GDK_KEY_F5, GdkModifierType(0)));
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin0) == 2; }));
  ASSERT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(login_->Browser().View()); }));
  EXPECT_TRUE(PageVisible());
}

TEST_F(RecoveryTest, TheNetworkReturnRetriesAndTriesAgainWhileTheNetworkFails) {
  EveryChannel(Answer::Refuse);
  Open();
  ASSERT_TRUE(WaitForPanel());
  EXPECT_EQ(OutcomeText(),
            "默认通道：无法连接服务器\n登录通道2：无法连接服务器\n登录通道3：无法连接服务器");
  const int before = ChannelRequests();
  Network(false);
  Network(true);
  // The network is back, the servers not yet: the retry fails once more.
  ASSERT_TRUE(RunUntil([&] { return login_->Form().FirstLoad(); }));
  ASSERT_TRUE(WaitForPanel());
  // Refused connections reach the site's proxy, so each attempt is seen.
  EXPECT_GT(ChannelRequests(), before);
  // The servers come back a moment later: the next try, a little later, finds them.
  EveryChannel(Answer::LoginPage);
  ASSERT_TRUE(WaitForLoginPage());
}

// Limited to full connectivity is a return too; one reported while the start-up sequence still
// fails counts for the panel it ends on.
TEST_F(RecoveryTest, TheConnectivityComingBackRetries) {
  EveryChannel(Answer::Refuse);
  Open();
  ASSERT_TRUE(WaitForPanel());
  Connectivity(G_NETWORK_CONNECTIVITY_PORTAL);
  RunFor(200ms);
  EXPECT_TRUE(ErrorPanelVisible());
  EveryChannel(Answer::LoginPage);
  site().SetAnswer("www.cobalune.net", Answer::Refuse);
  Connectivity(G_NETWORK_CONNECTIVITY_FULL);
  ASSERT_TRUE(WaitForLoginPage());
  EXPECT_EQ(login_->SelectedChannel(), 0);  // 2 refused, then 0
}

TEST_F(RecoveryTest, AReturnDuringTheSequenceRetriesOnItsPanel) {
  site().SetAnswer("www.cobalune.com", Answer::Refuse);
  site().SetAnswer("www.cobalune.cn", Answer::Hang);
  site().SetAnswer("www.cobalune.net", Answer::Refuse);
  Network(false);
  Open();
  // Channel 0 refused; channel 1 waits for its server while the network comes back.
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin1) == 1; }));
  Network(true);
  EXPECT_TRUE(login_->Form().ChannelLoadPending());
  // Its connection drops, channel 2 is refused: the sequence ends on the panel for a network
  // failure, and the return reported meanwhile retries there, from channel 2, then channel 0.
  site().Reset();
  site().SetAnswer("www.cobalune.net", Answer::Refuse);
  ASSERT_TRUE(WaitForLoginPage());
  EXPECT_EQ(login_->SelectedChannel(), 0);
  EXPECT_EQ(site().RequestCount(kLogin2), 2);
}

TEST_F(RecoveryTest, TheNetworkReturnLeavesServerErrorsAlone) {
  EveryChannel(Answer::ServerError500);
  Open();
  ASSERT_TRUE(WaitForPanel());
  const int before = ChannelRequests();
  EveryChannel(Answer::LoginPage);
  Network(false);
  Network(true);
  RunFor(500ms);
  EXPECT_TRUE(ErrorPanelVisible());
  EXPECT_EQ(ChannelRequests(), before);
}

// The context menu the engine would show, as the window leaves it.
std::vector<WebKitContextMenuAction> MenuActions(WebKitWebView* view) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK));
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD));
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
  gboolean handled = FALSE;
  g_signal_emit_by_name(view, "context-menu", menu, nullptr, &handled);
  std::vector<WebKitContextMenuAction> actions;
  for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next)
    actions.push_back(
        webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(at->data)));
  g_object_unref(menu);
  return actions;
}

TEST_F(RecoveryTest, BackStaysWithinTheChannel) {
  site().SetPage("www.cobalune.cn", "/second.aspx",
                 "<html><head><title>second</title></head><body>2</body></html>");
  Open();
  ASSERT_TRUE(WaitForLoginPage());
  gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 1);
  ASSERT_TRUE(RunUntil([&] {
    return site().RequestCount(kLogin1) == 1 && login_->Browser().DocumentTitle() == kLoginTitle &&
           !webkit_web_view_is_loading(login_->Browser().View());
  }));
  WebKitWebView* view = login_->Browser().View();
  // The engine would go back to channel 0's page; the window does not.
  ASSERT_TRUE(webkit_web_view_can_go_back(view));
  EXPECT_TRUE(PressKey(GDK_KEY_Left, GDK_ALT_MASK));
  RunFor(300ms);
  EXPECT_FALSE(webkit_web_view_is_loading(view));
  EXPECT_TRUE(g_str_has_prefix(webkit_web_view_get_uri(view), "http://www.cobalune.cn/"));
  EXPECT_EQ(MenuActions(view),
            std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_RELOAD});

  // A page opened from the channel's page: Back returns to it, and no further.
  webkit_web_view_evaluate_javascript(view, "location.href = '/second.aspx'", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  ASSERT_TRUE(RunUntil([&] {
    return g_str_has_suffix(webkit_web_view_get_uri(view), "/second.aspx") &&
           !webkit_web_view_is_loading(view);
  }));
  EXPECT_EQ(MenuActions(view),
            (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
                                                  WEBKIT_CONTEXT_MENU_ACTION_RELOAD}));
  EXPECT_TRUE(PressKey(GDK_KEY_Left, GDK_ALT_MASK));
  ASSERT_TRUE(RunUntil([&] {
    return g_str_has_suffix(webkit_web_view_get_uri(view), "www.cobalune.cn/ClientLogin.aspx") &&
           !webkit_web_view_is_loading(view);
  }));
  EXPECT_EQ(MenuActions(view),
            (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                                                  WEBKIT_CONTEXT_MENU_ACTION_RELOAD}));
  EXPECT_TRUE(PressKey(GDK_KEY_Right, GDK_ALT_MASK));
  ASSERT_TRUE(RunUntil([&] {
    return g_str_has_suffix(webkit_web_view_get_uri(view), "/second.aspx") &&
           !webkit_web_view_is_loading(view);
  }));
  EXPECT_EQ(login_->SelectedChannel(), 1);
}

// Escape stops the program's load, whether the engine has started it yet or not; the page
// from before stays, and the list names its channel again.
TEST_F(RecoveryTest, EscapeStopsALoad) {
  Open();
  ASSERT_TRUE(WaitForLoginPage());
  site().SetAnswer("www.cobalune.cn", Answer::Hang);
  site().SetAnswer("www.cobalune.net", Answer::Hang);
  int starts = 0;
  WebKitWebView* view = login_->Browser().View();
  const gulong handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, int* seen) {
        if (event == WEBKIT_LOAD_STARTED) ++*seen;
      }),
      &starts);

  GtkDropDown* list = GTK_DROP_DOWN(login_->Control("cbChanel"));
  const std::string first_page = login_->Browser().Uri();
  // Straight after the pick, before the engine has started anything.
  gtk_drop_down_set_selected(list, 1);
  EXPECT_TRUE(PressKey(GDK_KEY_Escape, GdkModifierType(0)));
  EXPECT_EQ(starts, 0);
  // The engine is refused the load when it asks for it: it never starts.
  ASSERT_TRUE(RunUntil(
      [&] { return !webkit_web_view_is_loading(view) && login_->Browser().Uri() == first_page; }));
  EXPECT_EQ(starts, 0);
  // The first channel's page stays, and the list names its channel again.
  EXPECT_EQ(login_->Browser().Uri(), first_page);
  EXPECT_EQ(gtk_drop_down_get_selected(list), 0u);
  EXPECT_TRUE(gtk_widget_get_visible(login_->Control("pnlWb")));

  // Once the engine has started the load and the site has the request.
  gtk_drop_down_set_selected(list, 2);
  ASSERT_TRUE(RunUntil([&] { return starts == 1 && site().RequestCount(kLogin2) == 1; }));
  ASSERT_TRUE(webkit_web_view_is_loading(view));
  EXPECT_TRUE(PressKey(GDK_KEY_Escape, GdkModifierType(0)));
  ASSERT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(view); }));
  g_signal_handler_disconnect(view, handler);
  EXPECT_EQ(login_->Browser().Uri(), first_page);
  EXPECT_EQ(gtk_drop_down_get_selected(list), 0u);

  // Nothing loading: Escape is the page's.
  EXPECT_FALSE(PressKey(GDK_KEY_Escape, GdkModifierType(0)));
}

// F5 while a picked channel loads starts that load again: never the page from before under the
// new channel's name, and nothing watches a load the engine does not run.
TEST_F(RecoveryTest, F5WhileAPickedChannelLoadsStartsItAgain) {
  Open();
  ASSERT_TRUE(WaitForLoginPage());
  site().SetAnswer("www.cobalune.cn", Answer::Hang);
  Pick(1);
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin1) == 1; }));
  EXPECT_TRUE(PressKey(GDK_KEY_F5, GdkModifierType(0)));
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin1) == 2; }));
  EXPECT_EQ(site().RequestCount(kLogin0), 1);
  site().SetAnswer("www.cobalune.cn", Answer::LoginPage);
  EXPECT_TRUE(PressKey(GDK_KEY_r, GDK_CONTROL_MASK));
  ASSERT_TRUE(RunUntil([&] {
    return login_->Form().ShownChannel() == 1 && login_->Browser().DocumentTitle() == kLoginTitle;
  }));
  // Not g_str_has_prefix: newer GLib makes it a macro that reads a temporary after its end.
  EXPECT_TRUE(login_->Browser().Uri().starts_with("http://www.cobalune.cn/"));
  EXPECT_EQ(site().RequestCount(kLogin0), 1);
  EXPECT_EQ(StoredIndex(), "1");
}

// After every channel failed, the blank page behind the panel is no page: Escape on a picked
// channel's load brings the panel back, with its lines and the retry button.
TEST_F(RecoveryTest, EscapeAfterThePanelBringsThePanelBack) {
  EveryChannel(Answer::ServerError500);
  Open();
  ASSERT_TRUE(WaitForPanel());
  const std::string lines = OutcomeText();
  site().SetAnswer("www.cobalune.com", Answer::Hang);
  Pick(0);
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin0) == 2; }));
  EXPECT_TRUE(PressKey(GDK_KEY_Escape, GdkModifierType(0)));
  ASSERT_TRUE(RunUntil([&] { return ErrorPanelVisible(); }));
  EXPECT_FALSE(PageVisible());
  EXPECT_EQ(OutcomeText(), lines);
  EXPECT_TRUE(gtk_widget_get_visible(login_->Control("btnRetry")));
  EXPECT_EQ(login_->SelectedChannel(), 2);
  EXPECT_EQ(StoredIndex(), "2");
}

// A page 默认通道 showed, 登录通道2 failed, 登录通道3 picked and stopped: the panel of the failure,
// never 默认通道's page under another name.
TEST_F(RecoveryTest, EscapeAfterALaterFailureNeverShowsTheOldPageUnderAnotherName) {
  Open();
  ASSERT_TRUE(WaitForLoginPage());
  site().SetAnswer("www.cobalune.cn", Answer::Refuse);
  Pick(1);
  ASSERT_TRUE(
      RunUntil([&] { return ErrorPanelVisible() && !login_->Form().ChannelLoadPending(); }));
  ASSERT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(login_->Browser().View()); }));
  site().SetAnswer("www.cobalune.net", Answer::Hang);
  Pick(2);
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin2) == 1; }));
  EXPECT_TRUE(PressKey(GDK_KEY_Escape, GdkModifierType(0)));
  ASSERT_TRUE(RunUntil([&] { return ErrorPanelVisible(); }));
  EXPECT_EQ(OutcomeText(), "登录通道2：无法连接服务器");
  EXPECT_EQ(login_->SelectedChannel(), 1);
  EXPECT_EQ(StoredIndex(), "1");
}

// The window's state follows the page's arrival: a page whose picture never comes, and a page
// stopped while it was arriving, are the channel's page.
TEST_F(RecoveryTest, APageIsTheChannelsOnceItArrived) {
  site().SetAnswer("img.cobalune.com", Answer::Hang);
  std::string page = MockSite::LoginPageHtml("www.cobalune.com");
  page.insert(page.find("</body>"), "<img src='http://img.cobalune.com/never.png'>");
  site().SetPage("www.cobalune.com", "/ClientLogin.aspx", page);
  Open();
  ASSERT_TRUE(RunUntil([&] { return login_->Form().ShownChannel() == 0; }));
  EXPECT_FALSE(login_->Form().FirstLoad());
  EXPECT_TRUE(webkit_web_view_is_loading(login_->Browser().View()));  // the picture still loads
  // The focus goes into the page, where there is a keyboard to type with (the test compositor
  // of the Wayland runs has none).
  if (!fixture::OnWayland()) {
    // The page is the window's focus widget; whether the window itself is active is for the
    // desktop to say (a display with no window manager may not make it so).
    EXPECT_TRUE(RunUntil([&] { return gtk_widget_is_focus(login_->Browser().Widget()); }));
  }

  // Stopped while its answer was arriving: shown as far as it came, and the channel's.
  site().SetAnswer("www.cobalune.cn", Answer::Stall);
  Pick(1);
  ASSERT_TRUE(RunUntil([&] {
    return fixture::EvaluateScript(login_->Browser().View(), "location.host + document.title") ==
           "www.cobalune.cn" + kLoginTitle;
  }));
  ASSERT_TRUE(login_->Form().ChannelLoadPending());
  EXPECT_TRUE(PressKey(GDK_KEY_Escape, GdkModifierType(0)));
  ASSERT_TRUE(RunUntil([&] { return login_->Form().ShownChannel() == 1; }));
  EXPECT_FALSE(login_->Form().ChannelLoadPending());
  EXPECT_TRUE(PageVisible());
  EXPECT_EQ(login_->SelectedChannel(), 1);
}

// The engine's network process of this test, found among this process's descendants; 0 when
// there is none.
pid_t NetworkProcess() {
  const auto parent_of = [](pid_t pid) -> pid_t {
    const std::string status = fixture::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("PPid:");
    return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 5);
  };
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    if (fixture::ReadFile(entry.path() / "cmdline").find("WebKitNetworkProcess") ==
        std::string::npos)
      continue;
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up))
      if (up == getpid()) return pid;
  }
  return 0;
}

// The network process dying in the middle of a channel's load ends that load like any failed
// one: the start-up sequence goes on to the next channel; later, the panel with its retry.
TEST_F(RecoveryTest, TheNetworkProcessDyingDuringALoadFailsThatLoad) {
  site().SetAnswer("www.cobalune.com", Answer::Hang);
  Open();
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin0) == 1; }));
  pid_t network = NetworkProcess();
  ASSERT_GT(network, 0);
  kill(network, SIGKILL);
  ASSERT_TRUE(WaitForLoginPage());
  EXPECT_EQ(login_->SelectedChannel(), 1);

  // After the sequence: the panel, and a retry loads the page.
  site().SetAnswer("www.cobalune.cn", Answer::Hang);
  EXPECT_TRUE(PressKey(GDK_KEY_F5, GdkModifierType(0)));
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin1) == 2; }));
  ASSERT_TRUE(RunUntil([&] { return (network = NetworkProcess()) > 0; }));
  kill(network, SIGKILL);
  ASSERT_TRUE(RunUntil([&] { return ErrorPanelVisible(); }));
  EXPECT_TRUE(gtk_widget_get_visible(login_->Control("btnRetry")));
  site().SetAnswer("www.cobalune.cn", Answer::LoginPage);
  g_signal_emit_by_name(login_->Control("btnRetry"), "clicked");
  ASSERT_TRUE(WaitForLoginPage());
}

// While the cache is cleared nothing starts a load: the network's return and F5 wait, and the
// return retries once the clearing is over. The engine's network process is held stopped, so
// the clearing (which waits for it) lasts as long as the test needs.
TEST_F(RecoveryTest, WhileTheCacheIsClearedNothingStartsALoad) {
  EveryChannel(Answer::Refuse);
  Open();
  ASSERT_TRUE(WaitForPanel());
  Network(false);
  const pid_t network = NetworkProcess();
  ASSERT_GT(network, 0);
  ASSERT_EQ(kill(network, SIGSTOP), 0);
  g_signal_emit_by_name(login_->Control("btnClearCache"), "clicked");
  ASSERT_FALSE(gtk_widget_get_sensitive(gtk_window_get_child(login_->Window())));

  EveryChannel(Answer::LoginPage);
  Network(true);
  PressKey(GDK_KEY_F5, GdkModifierType(0));
  PressKey(GDK_KEY_Escape, GdkModifierType(0));
  RunFor(500ms);  // the window looks at the clearing every 200 ms
  EXPECT_FALSE(webkit_web_view_is_loading(login_->Browser().View()));
  EXPECT_FALSE(login_->Form().ChannelLoadPending());
  EXPECT_TRUE(ErrorPanelVisible());

  ASSERT_EQ(kill(network, SIGCONT), 0);
  ASSERT_TRUE(
      RunUntil([&] { return gtk_widget_get_sensitive(gtk_window_get_child(login_->Window())); }));
  // The return reported during the clearing retries now.
  ASSERT_TRUE(WaitForLoginPage());
}

}  // namespace
}  // namespace cobalune
