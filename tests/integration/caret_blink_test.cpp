// The page's text cursor at rest and after input: it stops blinking after the desktop's
// timeout and stays shown, and a click or a key makes it blink again where the text goes.
// Clicks and keys go through the X server, as a person's would; Xlib and XTest are looked up
// at run time, so the test needs neither their headers nor a link to them.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "Fixture.h"

namespace cobalune::fixture {
namespace {

constexpr char kHost[] = "www.cobalune.com";
constexpr char kFieldUrl[] = "http://www.cobalune.com/field.html";
// A borderless field in big black type on white: its cursor is a tall dark line.
constexpr char kFieldPage[] =
    "<!DOCTYPE html><html><head><title>Field</title></head>"
    "<body style=\"margin:0;background:#fff\">"
    "<input id=\"f\" autofocus style=\"position:absolute;left:20px;top:20px;width:400px;"
    "height:80px;font:48px sans-serif;border:0;outline:0;padding:0;background:#fff;"
    "color:#000;caret-color:#000\"></body></html>";
// Rows the cursor covers and no letter does (a lower-case letter is about 25 pixels tall).
constexpr int kCaretTop = 45;
constexpr int kCaretBottom = 75;
constexpr int kFieldLeft = 18;
constexpr int kFieldRight = 420;
constexpr int kTimeoutSeconds = 3;

class CaretBlink : public BrowserTest {
 protected:
  using XDisplay = void;
  using GetXDisplay = XDisplay* (*)(GdkDisplay*);
  using GetXid = unsigned long (*)(GdkSurface*);
  using DefaultRoot = unsigned long (*)(XDisplay*);
  using Translate = int (*)(XDisplay*, unsigned long, unsigned long, int, int, int*, int*,
                            unsigned long*);
  using Flush = int (*)(XDisplay*);
  using KeysymToKeycode = unsigned char (*)(XDisplay*, unsigned long);
  using SetInputFocus = int (*)(XDisplay*, unsigned long, int, unsigned long);
  using FakeKey = int (*)(XDisplay*, unsigned, int, unsigned long);
  using FakeButton = int (*)(XDisplay*, unsigned, int, unsigned long);
  using FakeMotion = int (*)(XDisplay*, int, int, int, unsigned long);

  template <typename F>
  static F Find(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
  }

  void SetUp() override {
    BrowserTest::SetUp();
    // The desktop's timeout, short for the test; the blinking itself as the desktop has it.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-timeout", kTimeoutSeconds,
                 "gtk-cursor-blink", TRUE, nullptr);
    site().SetPage(kHost, "/field.html", kFieldPage);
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
    keycode_ = Find<KeysymToKeycode>(xlib_, "XKeysymToKeycode");
    set_input_focus_ = Find<SetInputFocus>(xlib_, "XSetInputFocus");
    fake_key_ = Find<FakeKey>(xtest_, "XTestFakeKeyEvent");
    fake_button_ = Find<FakeButton>(xtest_, "XTestFakeButtonEvent");
    fake_motion_ = Find<FakeMotion>(xtest_, "XTestFakeMotionEvent");
    if (!get_xdisplay_ || !get_xid_ || !default_root_ || !translate_ || !flush_ || !keycode_ ||
        !set_input_focus_ || !fake_key_ || !fake_button_ || !fake_motion_)
      GTEST_SKIP() << "X11 functions not found";
  }
  void TearDown() override {
    BrowserTest::TearDown();
    GtkSettings* settings = gtk_settings_get_default();
    gtk_settings_reset_property(settings, "gtk-cursor-blink-timeout");
    gtk_settings_reset_property(settings, "gtk-cursor-blink");
    if (xtest_) dlclose(xtest_);
    if (xlib_) dlclose(xlib_);
  }

  // Loads the page and gives the field the focus, as the login window does.
  void OpenFocusedField() {
    ASSERT_TRUE(LoadAndWait(kFieldUrl));
    browser_->FocusDocument();
    ASSERT_TRUE(RunUntil([&] { return Eval("document.activeElement.id") == "f"; }, 10s));
  }

  // The column of the cursor on the screen now: a column dark over all of the cursor's rows;
  // -1 when there is none (the cursor is in its dark phase or not painted).
  int CaretColumn() {
    if (!WaitForPagePaint(browser_->View())) return -1;
    const auto png = TestDir() / ("shot" + std::to_string(++shots_) + ".png");
    if (!SaveScreenshot(browser_->Widget(), png)) return -1;
    auto texture = GRef<GdkTexture>::Adopt(gdk_texture_new_from_filename(png.c_str(), nullptr));
    if (!texture) return -1;
    const int width = gdk_texture_get_width(texture.get());
    const int height = gdk_texture_get_height(texture.get());
    if (width <= kFieldRight || height <= kCaretBottom) return -1;
    std::vector<guchar> pixels(static_cast<size_t>(width) * height * 4);
    gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(width) * 4);
    for (int x = kFieldLeft; x < kFieldRight; ++x) {
      bool dark = true;
      for (int y = kCaretTop; y <= kCaretBottom && dark; ++y) {
        const guchar* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        dark = pixel[0] < 0x80 && pixel[1] < 0x80 && pixel[2] < 0x80;
      }
      if (dark) return x;
    }
    return -1;
  }

  // Whether the window is the active one, which it asks to be when it is not: windows of other
  // tests on the same display may take the input focus from it at any time.
  bool Active() {
    if (gtk_window_is_active(window_)) return true;
    gtk_window_present(window_);
    return false;
  }

  // Whether the cursor is shown at rest: checked while the window is active and the blinking
  // paused, before and after the screenshot; nullopt when that could not be had in time.
  std::optional<bool> CaretShownAtRest() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!RunUntil([&] { return Active() && browser_->CaretBlinkPaused(); }, 20s)) break;
      const bool shown = CaretColumn() >= 0;
      if (gtk_window_is_active(window_) && browser_->CaretBlinkPaused()) return shown;
    }
    return std::nullopt;
  }

  // Points at the field, clicks at its end and types one letter.
  void ClickAndType() {
    XDisplay* display = get_xdisplay_(gdk_display_get_default());
    const unsigned long window = get_xid_(gtk_native_get_surface(GTK_NATIVE(window_)));
    int x = 0, y = 0;
    unsigned long child = 0;
    translate_(display, window, default_root_(display), 300, 60, &x, &y, &child);
    fake_motion_(display, -1, x, y, 0);
    fake_button_(display, 1, 1, 0);
    fake_button_(display, 1, 0, 0);
    // With no window manager, the keys go to the window that has the X input focus.
    set_input_focus_(display, window, 2 /* RevertToParent */, 0 /* CurrentTime */);
    const unsigned key = keycode_(display, 0x61);  // XK_a
    fake_key_(display, key, 1, 0);
    fake_key_(display, key, 0, 0);
    flush_(display);
  }

  void* xlib_ = nullptr;
  void* xtest_ = nullptr;
  GetXDisplay get_xdisplay_ = nullptr;
  GetXid get_xid_ = nullptr;
  DefaultRoot default_root_ = nullptr;
  Translate translate_ = nullptr;
  Flush flush_ = nullptr;
  KeysymToKeycode keycode_ = nullptr;
  SetInputFocus set_input_focus_ = nullptr;
  FakeKey fake_key_ = nullptr;
  FakeButton fake_button_ = nullptr;
  FakeMotion fake_motion_ = nullptr;
  int shots_ = 0;
};

TEST_F(CaretBlink, CursorStaysShownOnceItStopsBlinking) {
  OpenFocusedField();
  // Shown now and still shown after longer than a blink (0.6 s on, 0.6 s off).
  for (int sample = 0; sample < 3; ++sample) {
    if (sample) RunFor(700ms);
    EXPECT_EQ(CaretShownAtRest(), std::optional<bool>(true)) << "sample " << sample;
  }
}

TEST_F(CaretBlink, InputMakesTheCursorBlinkAgainWhereTheTextGoes) {
  OpenFocusedField();
  ASSERT_EQ(CaretShownAtRest(), std::optional<bool>(true));
  const int before = CaretColumn();
  // Another test's window may lie over this one where the click lands: then again.
  bool typed = false;
  for (int attempt = 0; attempt < 5 && !typed; ++attempt) {
    ASSERT_TRUE(RunUntil([&] { return Active(); }, 10s));
    ClickAndType();
    typed = RunUntil([&] { return Eval("document.getElementById('f').value") != ""; }, 5s);
  }
  ASSERT_TRUE(typed);
  EXPECT_EQ(Eval("/^a+$/.test(document.getElementById('f').value)"), "true");
  // The cursor stands past the letter.
  int after = -1;
  EXPECT_TRUE(RunUntil([&] { return Active() && (after = CaretColumn()) > before; }, 10s))
      << "before " << before << ", after " << after;
  // At rest again, it stays shown there.
  EXPECT_EQ(CaretShownAtRest(), std::optional<bool>(true));
  EXPECT_GT(CaretColumn(), before);
}

}  // namespace
}  // namespace cobalune::fixture
