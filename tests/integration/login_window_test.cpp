// The login window in a real window with the real engine, loading the product's channels from
// the mock site through http_proxy: channel loading, start-up failover, the error panel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fixture.h"
#include "LoginWindowFixture.h"
#include "MainWindow.h"
#include "ProgressLine.h"
#include "Utils.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::RunFor;
using fixture::RunUntil;
using Answer = MockSite::Answer;

using fixture::kLogin0;
using fixture::kLogin1;
using fixture::kLogin2;

class LoginWindowTest : public fixture::LoginWindowFixture {
 protected:
  // Loads the configuration from this test's folder and opens the login window.
  void Open(const std::string& ini = "") {
    if (!ini.empty()) fixture::WriteFile(ConfigPath(), ini);
    OpenLoginWindow();
  }
  std::string ConfigPath() const { return TestDir().string() + "/config.ini"; }
  std::string Config() const { return fixture::ReadFile(ConfigPath()); }

  bool PageVisible() { return gtk_widget_get_visible(login_->Control("pnlWb")); }
  bool ErrorPanelVisible() { return gtk_widget_get_visible(login_->Control("pnlError")); }
  int Selected() { return login_->SelectedChannel(); }

  // Waits until the start-up sequence has ended on a page.
  bool WaitForSequenceEnd() {
    return RunUntil([&] { return !login_->Form().FirstLoad(); });
  }
  // Every channel request the site has seen, in order.
  std::vector<std::string> ChannelRequests() {
    std::vector<std::string> result;
    for (const auto& request : site().Requests())
      if (request.ends_with("/ClientLogin.aspx")) result.push_back(request);
    return result;
  }
};

TEST_F(LoginWindowTest, FirstStartLoadsChannelZeroAndStoresIt) {
  Open();
  ASSERT_TRUE(WaitForSequenceEnd());
  EXPECT_EQ(ChannelRequests(), std::vector<std::string>{kLogin0});
  EXPECT_EQ(login_->Browser().DocumentTitle(), "Cobalune 登录");
  EXPECT_EQ(Selected(), 0);
  EXPECT_TRUE(PageVisible());
  EXPECT_FALSE(ErrorPanelVisible());
  EXPECT_NE(Config().find("[System]"), std::string::npos);
  EXPECT_NE(Config().find("ChannelIndex=0"), std::string::npos);
}

TEST_F(LoginWindowTest, StoredChannelTwoFailingWrapsToZeroThenOne) {
  site().SetAnswer("www.cobalune.net", Answer::Refuse);
  site().SetAnswer("www.cobalune.com", Answer::ServerError500);
  Open("[System]\nChannelIndex=2\n");
  ASSERT_TRUE(WaitForSequenceEnd());
  EXPECT_EQ(ChannelRequests(), (std::vector<std::string>{kLogin2, kLogin0, kLogin1}));
  EXPECT_EQ(login_->Browser().DocumentTitle(), "Cobalune 登录");
  EXPECT_EQ(Selected(), 1);
  EXPECT_TRUE(PageVisible());
  EXPECT_NE(Config().find("ChannelIndex=1"), std::string::npos);
}

TEST_F(LoginWindowTest, ThePageIsDrawnFromItsFirstDocumentOn) {
  // Until the engine has a document, the view holds only its empty surface: nothing is drawn.
  site().SetAnswer("www.cobalune.com", Answer::Slow, 3000ms);
  Open();
  GtkWidget* view = GTK_WIDGET(login_->Browser().View());
  ASSERT_TRUE(RunUntil([&] { return !ChannelRequests().empty(); }));
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(login_->Window())));
  EXPECT_EQ(gtk_widget_get_opacity(view), 0.0);
  EXPECT_TRUE(PageVisible());

  ASSERT_TRUE(WaitForSequenceEnd());
  EXPECT_EQ(login_->Browser().DocumentTitle(), "Cobalune 登录");
  EXPECT_EQ(gtk_widget_get_opacity(view), 1.0);
  EXPECT_TRUE(fixture::WaitForPagePaint(login_->Browser().View()));
}

// The line along the page's top edge shows a load's progress, once the load has gone on for a
// while: a slow page shows it, never before the delay, and it goes when the page is in.
TEST_F(LoginWindowTest, TheProgressLineShowsOnlyForALoadThatTakesAWhile) {
  site().SetAnswer("www.cobalune.com", Answer::Slow, 1500ms);
  const gint64 before_load = g_get_monotonic_time();
  Open();
  GtkWidget* line = nullptr;
  for (GtkWidget* child =
           gtk_widget_get_first_child(gtk_widget_get_parent(GTK_WIDGET(login_->Browser().View())));
       child; child = gtk_widget_get_next_sibling(child))
    if (gtk_widget_has_css_class(child, "cobalune-progress-line")) line = child;
  ASSERT_NE(line, nullptr);
  // Hidden for the delay from the load's start at least, then shown while the page is awaited.
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_visible(line); }));
  EXPECT_GE(g_get_monotonic_time() - before_load,
            std::chrono::microseconds(kProgressLineDelay).count());
  EXPECT_TRUE(webkit_web_view_is_loading(login_->Browser().View()));
  ASSERT_TRUE(WaitForSequenceEnd());
  EXPECT_TRUE(RunUntil([&] { return !gtk_widget_get_visible(line); }));
}

TEST_F(LoginWindowTest, AllThreeFailingLeaveTheErrorPanel) {
  site().SetAnswer("www.cobalune.com", Answer::Refuse);
  site().SetAnswer("www.cobalune.cn", Answer::NotFound404);
  site().SetAnswer("www.cobalune.net", Answer::ServerError500);
  Open();
  ASSERT_TRUE(WaitForSequenceEnd());
  // The blank page behind the panel completes too; nothing more is loaded.
  RunFor(1500ms);
  EXPECT_EQ(ChannelRequests(), (std::vector<std::string>{kLogin0, kLogin1, kLogin2}));
  EXPECT_EQ(Selected(), 2);
  EXPECT_FALSE(PageVisible());
  EXPECT_TRUE(ErrorPanelVisible());
  EXPECT_NE(Config().find("ChannelIndex=2"), std::string::npos);

  // The panel's left and top come from the window's size (its left as if 620 wide, 50 px above
  // the middle); it is 620 wide or, when its message needs more, wider to the right, and 130
  // high or, with the lines under its message, higher. The size is that of the window's content:
  // a window the toolkit decorates itself (on Wayland) is larger by its title bar and shadow.
  GtkWidget* window = GTK_WIDGET(login_->Window());
  ASSERT_TRUE(fixture::WaitForFrames(window));
  GtkWidget* content = gtk_window_get_child(login_->Window());
  graphene_rect_t panel;
  ASSERT_TRUE(gtk_widget_compute_bounds(login_->Control("pnlError"), content, &panel));
  const int width = gtk_widget_get_width(content), height = gtk_widget_get_height(content);
  EXPECT_EQ(panel.origin.x, (width - 620) / 2);
  EXPECT_EQ(panel.origin.y, (height - 130) / 2 - 50);
  EXPECT_GE(panel.size.width, 620);
  EXPECT_GE(panel.size.height, 130);
  EXPECT_LE(panel.origin.x + panel.size.width, width);
  EXPECT_LE(panel.origin.y + panel.size.height, height);

  // The whole message shows, on one line, in the space it is drawn in: not cut, not ellipsized.
  GtkWidget* label = login_->Control("Label2");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)),
               "通道暂时无法连接，请切换通道或检查网络后再试！");
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  EXPECT_FALSE(pango_layout_is_ellipsized(layout));
  EXPECT_EQ(pango_layout_get_line_count(layout), 1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  EXPECT_LE(logical.width, gtk_widget_get_width(label));
  EXPECT_LE(logical.height, gtk_widget_get_height(label));
  graphene_rect_t text;
  ASSERT_TRUE(gtk_widget_compute_bounds(label, login_->Control("pnlError"), &text));
  EXPECT_EQ(text.origin.x, 77);
  EXPECT_EQ(text.origin.y, 46);
  EXPECT_LE(text.origin.x + text.size.width, panel.size.width);
  EXPECT_LE(text.origin.y + text.size.height, panel.size.height);

  // Under it, a line for each channel tried, whole, selectable, inside the panel.
  GtkWidget* outcome = login_->Control("lblOutcome");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(outcome)),
               "默认通道：无法连接服务器\n登录通道2：页面不存在 404\n登录通道3：服务器错误 500");
  EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(outcome)));
  PangoLayout* lines = gtk_label_get_layout(GTK_LABEL(outcome));
  EXPECT_FALSE(pango_layout_is_ellipsized(lines));
  EXPECT_EQ(pango_layout_get_line_count(lines), 3);
  pango_layout_get_pixel_extents(lines, &ink, &logical);
  EXPECT_LE(logical.width, gtk_widget_get_width(outcome));
  EXPECT_LE(logical.height, gtk_widget_get_height(outcome));
  graphene_rect_t outcome_box;
  ASSERT_TRUE(gtk_widget_compute_bounds(outcome, login_->Control("pnlError"), &outcome_box));
  EXPECT_GE(outcome_box.origin.y, text.origin.y + text.size.height);
  EXPECT_LE(outcome_box.origin.x + outcome_box.size.width, panel.size.width);
  EXPECT_LE(outcome_box.origin.y + outcome_box.size.height, panel.size.height);
  // The retry button beside the message, inside the panel.
  graphene_rect_t retry;
  ASSERT_TRUE(
      gtk_widget_compute_bounds(login_->Control("btnRetry"), login_->Control("pnlError"), &retry));
  EXPECT_GE(retry.origin.x, text.origin.x + text.size.width);
  EXPECT_LE(retry.origin.x + retry.size.width, panel.size.width);
  EXPECT_TRUE(fixture::SaveScreenshot(window, fixture::ScreenshotPath("error-panel.png")));
}

TEST_F(LoginWindowTest, ResourceNotFoundTitleCountsAsFailure) {
  site().SetAnswer("www.cobalune.com", Answer::ResourceNotFoundTitle);
  Open();
  ASSERT_TRUE(WaitForSequenceEnd());
  EXPECT_EQ(ChannelRequests(), (std::vector<std::string>{kLogin0, kLogin1}));
  EXPECT_EQ(Selected(), 1);
  EXPECT_TRUE(PageVisible());
}

TEST_F(LoginWindowTest, ClosedPortIsAFailedChannel) {
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(fixture::ClosedPort()) + "/ClientLogin.aspx";
  Open("[System]\nChannelUrls=" + closed + ",http://www.cobalune.cn/ClientLogin.aspx\n");
  ASSERT_TRUE(WaitForSequenceEnd());
  EXPECT_EQ(ChannelRequests(), std::vector<std::string>{kLogin1});
  EXPECT_EQ(Selected(), 1);
  EXPECT_TRUE(PageVisible());
}

TEST_F(LoginWindowTest, PickingAChannelLoadsItOnce) {
  Open();
  ASSERT_TRUE(WaitForSequenceEnd());
  site().SetAnswer("www.cobalune.net", Answer::ServerError500);
  // As the user does it: the list's selection changes and raises its change event.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 2);
  ASSERT_TRUE(RunUntil([&] { return ErrorPanelVisible(); }));
  RunFor(1500ms);
  EXPECT_EQ(ChannelRequests(), (std::vector<std::string>{kLogin0, kLogin2}));
  EXPECT_EQ(Selected(), 2);
  EXPECT_NE(Config().find("ChannelIndex=2"), std::string::npos);

  // Picking a working channel brings the page back.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 0);
  ASSERT_TRUE(RunUntil([&] { return PageVisible() && ChannelRequests().size() == 3; }));
  ASSERT_TRUE(RunUntil([&] { return login_->Browser().DocumentTitle() == "Cobalune 登录"; }));
  EXPECT_FALSE(ErrorPanelVisible());
}

TEST_F(LoginWindowTest, HeaderShowsTheConfiguredTitleInItsColour) {
  Open("[Custom]\nTitle=星河贸易有限公司\nTitleColor=$00B05A1E\n");
  GtkLabel* title = GTK_LABEL(login_->Control("lblTitle"));
  EXPECT_STREQ(gtk_label_get_text(title), "星河贸易有限公司");
  // $00B05A1E is a blue (red 0x1E, green 0x5A, blue 0xB0) in the 0x00BBGGRR encoding.
  PangoAttrList* attributes = gtk_label_get_attributes(title);
  ASSERT_NE(attributes, nullptr);
  PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
  auto* colour =
      reinterpret_cast<PangoAttrColor*>(pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND));
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->color.red, 0x1E * 257);
  EXPECT_EQ(colour->color.green, 0x5A * 257);
  EXPECT_EQ(colour->color.blue, 0xB0 * 257);
  pango_attr_iterator_destroy(it);

  ASSERT_TRUE(WaitForSequenceEnd());
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(login_->Window())));
  RunFor(500ms);
  EXPECT_TRUE(fixture::SaveScreenshot(GTK_WIDGET(login_->Window()),
                                      fixture::ScreenshotPath("login-window.png")));
}

TEST_F(LoginWindowTest, StoredIndexOutsideTheListOpensAnEmptyWindowWithAnError) {
  Open("[System]\nChannelIndex=7\n");
  // The error box reports the index.
  GtkWindow* box = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !box; ++i) {
      auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
      if (GTK_IS_MESSAGE_DIALOG(window)) box = window;
      g_object_unref(window);
    }
    return box != nullptr;
  }));
  EXPECT_STREQ(gtk_window_get_title(box), "Cobalune");
  GValue text = G_VALUE_INIT;
  g_value_init(&text, G_TYPE_STRING);
  g_object_get_property(G_OBJECT(box), "text", &text);
  EXPECT_STREQ(g_value_get_string(&text), "List index out of bounds (-1).");
  g_value_unset(&text);
  // No channel was loaded or tried; the next start begins at the first channel, so the stored
  // index fails one start, not every one.
  EXPECT_TRUE(site().Requests().empty());
  EXPECT_EQ(Selected(), -1);
  EXPECT_NE(Config().find("ChannelIndex=0"), std::string::npos) << Config();
  EXPECT_TRUE(login_->Form().FirstLoad());
}

TEST_F(LoginWindowTest, KilledPageProcessShowsTheErrorPanelAndAPickLoadsAgain) {
  Open();
  ASSERT_TRUE(WaitForSequenceEnd());
  webkit_web_view_terminate_web_process(login_->Browser().View());
  ASSERT_TRUE(RunUntil([&] { return ErrorPanelVisible(); }));
  EXPECT_FALSE(PageVisible());
  EXPECT_EQ(ChannelRequests().size(), 1u);  // no automatic switch after the start-up

  gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 1);
  ASSERT_TRUE(RunUntil([&] { return login_->Browser().DocumentTitle() == "Cobalune 登录"; }));
  EXPECT_TRUE(PageVisible());
  EXPECT_EQ(ChannelRequests(), (std::vector<std::string>{kLogin0, kLogin1}));
}

TEST_F(LoginWindowTest, KilledPageProcessDuringStartUpMovesToTheNextChannel) {
  // Channel 0 never answers, so the start-up is still waiting on it when the process dies.
  site().SetPage("www.cobalune.com", "/ClientLogin.aspx",
                 "<!doctype html><title>Cobalune 登录</title><script>for(;;){}</script>");
  Open();
  ASSERT_TRUE(RunUntil([&] { return ChannelRequests().size() == 1; }));
  RunFor(500ms);
  webkit_web_view_terminate_web_process(login_->Browser().View());
  ASSERT_TRUE(WaitForSequenceEnd());
  EXPECT_EQ(ChannelRequests(), (std::vector<std::string>{kLogin0, kLogin1}));
  EXPECT_EQ(Selected(), 1);
  EXPECT_TRUE(PageVisible());
}

TEST_F(LoginWindowTest, HostilePagesDoNotHangTheWindow) {
  // A title of a megabyte is an ordinary page.
  site().SetPage("www.cobalune.com", "/ClientLogin.aspx",
                 "<!doctype html><title>" + std::string(1 << 20, 'a') + "</title>");
  // A page whose dialogs nobody answers holds its own page, not the window.
  site().SetPage("www.cobalune.cn", "/ClientLogin.aspx",
                 "<!doctype html><title>x</title><script>alert('x');alert('y');</script>");
  Open();
  ASSERT_TRUE(WaitForSequenceEnd());
  EXPECT_EQ(login_->Browser().DocumentTitle().size(), 1u << 20);
  EXPECT_TRUE(PageVisible());

  gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 1);
  ASSERT_TRUE(RunUntil([&] { return ChannelRequests().size() == 2; }));
  RunFor(1s);
  GtkWidget* window = GTK_WIDGET(login_->Window());
  gtk_widget_queue_draw(window);
  EXPECT_TRUE(fixture::WaitForFrames(window, 2));
  login_->SetTitle("still here", 0);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(login_->Control("lblTitle"))), "still here");
  login_.reset();  // closes without waiting for the page
}

}  // namespace
}  // namespace cobalune
