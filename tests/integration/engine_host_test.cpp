// The host handler customising the page: host flags applied to each document view, the
// context menu, focus.
#include <ostream>
#include <string>

#include "Fixture.h"
#include "XInput.h"

namespace cobalune::fixture {
namespace {

constexpr char kHost[] = "www.cobalune.com";
constexpr char kTallUrl[] = "http://www.cobalune.com/tall.html";
constexpr uint32_t kPageColor = 0x3070C0;

class EngineHost : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    // Scroll bars that take room, so their presence can be measured.
    g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
    site().SetPage(kHost, "/tall.html",
                   "<!DOCTYPE html><html><head><title>Tall</title></head>"
                   "<body style=\"margin:0;background:#fff\">"
                   "<div style=\"height:3000px;width:3000px;background:#3070c0\">"
                   "</div></body></html>");
  }
  void TearDown() override {
    g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", TRUE, nullptr);
    BrowserTest::TearDown();
  }

  void UseLoginWindowSettings() {
    host_.UISettings().SetEnableScrollBars(false);
    host_.UISettings().SetEnableFlatScrollBars(false);
    host_.UISettings().SetEnableContextMenu(true);
    host_.UISettings().SetEnable3DBorder(false);
  }

  // The room the document's vertical scroll bar takes, in CSS pixels.
  int ScrollBarWidth() {
    const auto width = Eval("window.innerWidth - document.documentElement.clientWidth");
    return width ? std::stoi(*width) : -1;
  }

  // A picture of the view once it shows the page: the engine's frame may reach the window a
  // while after the page painted it, so the middle of the view is checked for the page first,
  // and the view drawn again until it shows it.
  std::filesystem::path Screenshot(const std::string& name) {
    EXPECT_TRUE(WaitForPagePaint(browser_->View()));
    const auto file = TestDir() / (name + ".png");
    GtkWidget* view = browser_->Widget();
    const auto shows_page = [&] {
      return SaveScreenshot(view, file) && PixelAt(file, gtk_widget_get_width(view) / 2,
                                                   gtk_widget_get_height(view) / 2) == kPageColor;
    };
    const bool shown = RunUntil([&] {
      if (shows_page()) return true;
      gtk_widget_queue_draw(view);
      WaitForFrames(GTK_WIDGET(gtk_widget_get_root(view)));
      return false;
    });
    EXPECT_TRUE(shown) << "the view never showed the page";
    return file;
  }
};

TEST_F(EngineHost, HostInfoIsAskedForEachDocument) {
  UseLoginWindowSettings();
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ClientLogin.aspx"));
  const int calls = host_.host_info_calls;
  EXPECT_GE(calls, 1);
  EXPECT_EQ(browser_->AppliedHostFlags(), 0xCu);
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  EXPECT_GT(host_.host_info_calls, calls);
}

TEST_F(EngineHost, ScrollBarsShowByDefault) {
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  EXPECT_EQ(browser_->AppliedHostFlags(), 0u);
  EXPECT_GT(ScrollBarWidth(), 0);
  const auto file = Screenshot("default");
  const int width = gtk_widget_get_width(browser_->Widget());
  EXPECT_NE(PixelAt(file, width - 5, 300), kPageColor);
}

TEST_F(EngineHost, NoScrollBarsWithScrollNo) {
  UseLoginWindowSettings();
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  EXPECT_EQ(browser_->AppliedHostFlags() & DOCHOSTUIFLAG_SCROLL_NO, DOCHOSTUIFLAG_SCROLL_NO);
  EXPECT_EQ(ScrollBarWidth(), 0);
  const auto file = Screenshot("no-scroll-bars");
  // The right and bottom edges show the page, not a scroll bar.
  const int width = gtk_widget_get_width(browser_->Widget());
  const int height = gtk_widget_get_height(browser_->Widget());
  EXPECT_EQ(PixelAt(file, width - 3, height / 4), kPageColor);
  EXPECT_EQ(PixelAt(file, width - 3, 5), kPageColor);
  EXPECT_EQ(PixelAt(file, width / 4, height - 3), kPageColor);
  EXPECT_EQ(PixelAt(file, 5, height - 3), kPageColor);
}

TEST_F(EngineHost, SettingsChangeTakesEffectAtTheNextDocument) {
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  EXPECT_GT(ScrollBarWidth(), 0);
  host_.UISettings().SetEnableScrollBars(false);
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  EXPECT_EQ(ScrollBarWidth(), 0);
  host_.UISettings().SetEnableScrollBars(true);
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  EXPECT_GT(ScrollBarWidth(), 0);
}

TEST_F(EngineHost, FlatScrollBarsAreThin) {
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  const int normal = ScrollBarWidth();
  host_.UISettings().SetEnableFlatScrollBars(true);
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  EXPECT_EQ(browser_->AppliedHostFlags(), DOCHOSTUIFLAG_FLAT_SCROLLBAR);
  const int flat = ScrollBarWidth();
  EXPECT_GT(flat, 0);
  EXPECT_LT(flat, normal);
  Screenshot("flat");
}

TEST_F(EngineHost, PageScrollsWithoutScrollBars) {
  UseLoginWindowSettings();
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  Eval("window.scrollTo(0, 500); 1");
  EXPECT_EQ(Eval("window.scrollY"), "500");
}

TEST_F(EngineHost, SunkenBorderUnlessNo3DBorder) {
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  const auto with_border = Screenshot("border");
  EXPECT_NE(PixelAt(with_border, 0, 100), PixelAt(with_border, 10, 100));

  host_.UISettings().SetEnable3DBorder(false);
  ASSERT_TRUE(LoadAndWait(kTallUrl));
  EXPECT_EQ(browser_->AppliedHostFlags(), DOCHOSTUIFLAG_NO3DBORDER);
  const auto without = Screenshot("no-border");
  EXPECT_EQ(PixelAt(without, 0, 100), PixelAt(without, 10, 100));
}

TEST_F(EngineHost, FocusOnAHiddenViewDoesNotFail) {
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ClientLogin.aspx"));
  gtk_widget_set_visible(browser_->Widget(), FALSE);
  browser_->FocusDocument();
  RunFor(100ms);
  gtk_widget_set_visible(browser_->Widget(), TRUE);
}

// Keyboard focus, which only the active window has: on a display of the test's own, the test
// makes its window the active one, as a person clicking it would. On the shared display another
// test's window may be the active one.
class EngineFocus : public EngineHost {
 protected:
  void SetUp() override {
    EngineHost::SetUp();
    ASSERT_EQ(input_.Unavailable(), "");
  }

  XInput input_;
};

TEST_F(EngineFocus, FocusGoesIntoThePage) {
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ClientLogin.aspx"));
  GtkWidget* other = gtk_button_new_with_label("other");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref(browser_->Widget());
  gtk_window_set_child(window_, box);
  gtk_box_append(GTK_BOX(box), other);
  gtk_box_append(GTK_BOX(box), browser_->Widget());
  g_object_unref(browser_->Widget());
  gtk_widget_set_vexpand(browser_->Widget(), TRUE);
  ASSERT_TRUE(WaitForFrames(GTK_WIDGET(window_)));
  input_.Focus(XInput::WindowOf(window_));
  ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(window_); }))
      << "the window never became the active one";
  gtk_widget_grab_focus(other);
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_has_focus(other); }));
  browser_->FocusDocument();
  EXPECT_TRUE(RunUntil([&] { return gtk_widget_has_focus(browser_->Widget()); }));
  EXPECT_TRUE(RunUntil([&] { return Eval("document.hasFocus()") == "true"; }));
}

// A right click with the page's context menu allowed or not.
struct MenuCase {
  std::string name;
  bool menu_enabled;  // the host's setting
  int engine_menus;   // how often the engine's own menu went ahead
};

// Failures name the case.
void PrintTo(const MenuCase& c, std::ostream* out) {
  *out << c.name;
}

// Right-clicks through the X server, as a person would, on a display of the test's own.
class EngineContextMenu : public EngineHost, public ::testing::WithParamInterface<MenuCase> {
 protected:
  void SetUp() override {
    EngineHost::SetUp();
    ASSERT_EQ(input_.Unavailable(), "");
    hook_ = g_signal_add_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0,
                                       CountEmission, &emissions_, nullptr);
  }
  void TearDown() override {
    if (hook_)
      g_signal_remove_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), hook_);
    EngineHost::TearDown();
  }

  static gboolean CountEmission(GSignalInvocationHint*, guint, const GValue*, gpointer count) {
    ++*static_cast<int*>(count);
    return TRUE;
  }

  // Loads a page and waits until it is on the screen and the pointer is over it, as the view
  // has seen: a click before that may reach nothing, or a view that has not laid out its page.
  void OpenPageUnderThePointer() {
    ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ClientLogin.aspx"));
    ASSERT_TRUE(WaitForPagePaint(browser_->View()));
    ASSERT_TRUE(input_.MoveInto(browser_->Widget(), 200, 200))
        << "the view never saw the pointer come in";
  }

  XInput input_;
  gulong hook_ = 0;
  int emissions_ = 0;
};

gboolean CountAllowed(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer count) {
  ++*static_cast<int*>(count);
  return TRUE;  // the test saw the menu go ahead; it need not pop up
}

TEST_P(EngineContextMenu, RightClickAsksTheHost) {
  host_.UISettings().SetEnableContextMenu(GetParam().menu_enabled);
  ASSERT_NO_FATAL_FAILURE(OpenPageUnderThePointer());
  int allowed = 0;
  g_signal_connect(browser_->View(), "context-menu", G_CALLBACK(CountAllowed), &allowed);
  input_.Click(3);
  ASSERT_TRUE(RunUntil([&] { return emissions_ > 0; }));
  EXPECT_EQ(host_.context_menu_calls, 1);
  // When disabled, suppressed before anyone else saw it.
  EXPECT_EQ(allowed, GetParam().engine_menus);
}

// Named in tests/CMakeLists.txt as "*/EngineContextMenu.*": they run on a display of their own.
INSTANTIATE_TEST_SUITE_P(Settings, EngineContextMenu,
                         ::testing::Values(MenuCase{"EngineMenuWhenEnabled", true, 1},
                                           MenuCase{"NoMenuWhenDisabled", false, 0}),
                         [](const ::testing::TestParamInfo<MenuCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace cobalune::fixture
