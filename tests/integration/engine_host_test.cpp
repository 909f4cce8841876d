// The host handler customising the page: host flags applied to each document view, the
// context menu, focus.
#include <dlfcn.h>

#include <string>

#include "tests/integration/Fixture.h"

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

  std::filesystem::path Screenshot(const std::string& name) {
    EXPECT_TRUE(WaitForPagePaint(browser_->View()));
    const auto file = TestDir() / (name + ".png");
    EXPECT_TRUE(SaveScreenshot(browser_->Widget(), file));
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

TEST_F(EngineHost, FocusGoesIntoThePage) {
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ClientLogin.aspx"));
  GtkWidget* other = gtk_button_new_with_label("other");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref(browser_->Widget());
  gtk_window_set_child(window_, box);
  gtk_box_append(GTK_BOX(box), other);
  gtk_box_append(GTK_BOX(box), browser_->Widget());
  g_object_unref(browser_->Widget());
  gtk_widget_set_vexpand(browser_->Widget(), TRUE);
  gtk_widget_grab_focus(other);
  RunUntil([&] { return gtk_widget_has_focus(other); }, 2s);
  browser_->FocusDocument();
  EXPECT_TRUE(RunUntil([&] { return gtk_widget_has_focus(browser_->Widget()); }, 5s));
  EXPECT_TRUE(RunUntil([&] { return Eval("document.hasFocus()") == "true"; }, 5s));
}

TEST_F(EngineHost, FocusOnAHiddenViewDoesNotFail) {
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ClientLogin.aspx"));
  gtk_widget_set_visible(browser_->Widget(), FALSE);
  browser_->FocusDocument();
  RunFor(100ms);
  gtk_widget_set_visible(browser_->Widget(), TRUE);
}

// Right-clicks through the X server, as a person would. Xlib and XTest are looked up at run
// time, so the tests need neither their headers nor a link to them.
class EngineContextMenu : public EngineHost {
 protected:
  using XDisplay = void;
  using GetXDisplay = XDisplay* (*)(GdkDisplay*);
  using GetXid = unsigned long (*)(GdkSurface*);
  using DefaultRoot = unsigned long (*)(XDisplay*);
  using Translate = int (*)(XDisplay*, unsigned long, unsigned long, int, int, int*, int*,
                            unsigned long*);
  using Flush = int (*)(XDisplay*);
  using FakeButton = int (*)(XDisplay*, unsigned, int, unsigned long);
  using FakeMotion = int (*)(XDisplay*, int, int, int, unsigned long);

  template <typename F>
  static F Find(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
  }

  void SetUp() override {
    EngineHost::SetUp();
    if (g_strcmp0(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkX11Display") != 0)
      GTEST_SKIP() << "needs an X11 display";
    xlib_ = dlopen("libX11.so.6", RTLD_NOW);
    xtest_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (!xlib_ || !xtest_) GTEST_SKIP() << "libX11 or libXtst is not installed";
    get_xdisplay_ = Find<GetXDisplay>(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay");
    get_xid_ = Find<GetXid>(RTLD_DEFAULT, "gdk_x11_surface_get_xid");
    default_root_ = Find<DefaultRoot>(xlib_, "XDefaultRootWindow");
    translate_ = Find<Translate>(xlib_, "XTranslateCoordinates");
    flush_ = Find<Flush>(xlib_, "XFlush");
    fake_button_ = Find<FakeButton>(xtest_, "XTestFakeButtonEvent");
    fake_motion_ = Find<FakeMotion>(xtest_, "XTestFakeMotionEvent");
    if (!get_xdisplay_ || !get_xid_ || !default_root_ || !translate_ || !flush_ || !fake_button_ ||
        !fake_motion_)
      GTEST_SKIP() << "X11 functions not found";
    hook_ = g_signal_add_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0,
                                       CountEmission, &emissions_, nullptr);
  }
  void TearDown() override {
    if (hook_)
      g_signal_remove_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), hook_);
    EngineHost::TearDown();
    if (xtest_) dlclose(xtest_);
    if (xlib_) dlclose(xlib_);
  }

  static gboolean CountEmission(GSignalInvocationHint*, guint, const GValue*, gpointer count) {
    ++*static_cast<int*>(count);
    return TRUE;
  }

  void RightClickInThePage() {
    XDisplay* display = get_xdisplay_(gdk_display_get_default());
    const unsigned long window = get_xid_(gtk_native_get_surface(GTK_NATIVE(window_)));
    int x = 0, y = 0;
    unsigned long child = 0;
    translate_(display, window, default_root_(display), 200, 200, &x, &y, &child);
    fake_motion_(display, -1, x, y, 0);
    fake_button_(display, 3, 1, 0);
    fake_button_(display, 3, 0, 0);
    flush_(display);
  }

  void* xlib_ = nullptr;
  void* xtest_ = nullptr;
  GetXDisplay get_xdisplay_ = nullptr;
  GetXid get_xid_ = nullptr;
  DefaultRoot default_root_ = nullptr;
  Translate translate_ = nullptr;
  Flush flush_ = nullptr;
  FakeButton fake_button_ = nullptr;
  FakeMotion fake_motion_ = nullptr;
  gulong hook_ = 0;
  int emissions_ = 0;
};

gboolean CountAllowed(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer count) {
  ++*static_cast<int*>(count);
  return TRUE;  // the test saw the menu go ahead; it need not pop up
}

TEST_F(EngineContextMenu, EngineMenuWhenEnabled) {
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ClientLogin.aspx"));
  ASSERT_TRUE(WaitForFrames(GTK_WIDGET(window_), 2));
  int allowed = 0;
  g_signal_connect(browser_->View(), "context-menu", G_CALLBACK(CountAllowed), &allowed);
  RightClickInThePage();
  ASSERT_TRUE(RunUntil([&] { return emissions_ > 0; }));
  EXPECT_EQ(host_.context_menu_calls, 1);
  EXPECT_EQ(allowed, 1);
}

TEST_F(EngineContextMenu, NoMenuWhenDisabled) {
  host_.UISettings().SetEnableContextMenu(false);
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ClientLogin.aspx"));
  ASSERT_TRUE(WaitForFrames(GTK_WIDGET(window_), 2));
  int allowed = 0;
  g_signal_connect(browser_->View(), "context-menu", G_CALLBACK(CountAllowed), &allowed);
  RightClickInThePage();
  ASSERT_TRUE(RunUntil([&] { return emissions_ > 0; }));
  EXPECT_EQ(host_.context_menu_calls, 1);
  EXPECT_EQ(allowed, 0);  // suppressed before anyone else saw it
}

}  // namespace
}  // namespace cobalune::fixture
