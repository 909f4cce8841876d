// The login window follows the desktop's dark style and its text size where GTK 4.8 does not by
// itself: from a settings portal of the test's own on a bus of the test's own, or from GNOME's
// settings (in memory) where there is no portal; live, as they change; never when the user
// chose a theme with GTK_THEME; and without the window waiting for a portal that is slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppearanceFollower.h"
#include "FakePortal.h"
#include "Fixture.h"
#include "MainWindow.h"
#include "Program.h"
#include "TextScale.h"
#include "Utils.h"
#include "XInput.h"

namespace cobalune {
namespace {

using fixture::FakeSettingsPortal;
using fixture::PrivateBus;
using fixture::RunUntil;

constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kInterface[] = "org.gnome.desktop.interface";

// WCAG's relative luminance of 0xRRGGBB.
double Luminance(uint32_t rgb) {
  const auto linear = [](uint32_t byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
         0.0722 * linear(rgb & 0xFF);
}

// A text as a screenshot shows it: the luminance of what is behind it (just left of the label)
// and of its ink (the pixel inside the label that stands out most from that).
struct TextLook {
  double background = -1;
  double ink = -1;
  double Contrast() const {
    return (std::max(background, ink) + 0.05) / (std::min(background, ink) + 0.05);
  }
};

TextLook LookOf(const std::filesystem::path& png, GtkWidget* root, GtkWidget* label) {
  TextLook look;
  graphene_rect_t area;
  if (!gtk_widget_compute_bounds(label, root, &area)) return look;
  GError* failure = nullptr;
  auto texture = GRef<GdkTexture>::Adopt(gdk_texture_new_from_filename(png.c_str(), &failure));
  g_clear_error(&failure);
  if (!texture) return look;
  const int width = gdk_texture_get_width(texture.get());
  const int height = gdk_texture_get_height(texture.get());
  std::vector<guchar> pixels(size_t(width) * height * 4);
  gdk_texture_download(texture.get(), pixels.data(), size_t(width) * 4);
  const auto at = [&](int x, int y) {
    // Cairo's order in memory: blue, green, red, alpha (opaque here).
    const guchar* p = &pixels[(size_t(y) * width + x) * 4];
    return Luminance(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
  };
  const int left = int(area.origin.x) - 3, middle = int(area.origin.y + area.size.height / 2);
  if (left < 0 || middle < 0 || middle >= height) return look;
  look.background = at(left, middle);
  look.ink = look.background;
  const int x0 = std::max(0, int(area.origin.x)), y0 = std::max(0, int(area.origin.y));
  const int x1 = std::min(width, int(area.origin.x + area.size.width));
  const int y1 = std::min(height, int(area.origin.y + area.size.height));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (std::abs(at(x, y) - look.background) > std::abs(look.ink - look.background))
        look.ink = at(x, y);
  return look;
}

bool PrefersDark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

int Dpi() {
  int dpi = 0;
  g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &dpi, nullptr);
  return dpi;
}

constexpr int kDpi(double scale) {
  return int(96 * 1024 * scale);
}

// Counts the portal's SettingChanged signals as they reach a connection. Subscribed after the
// follower on the same connection, it sees each signal after the follower has taken it.
class ChangesSeen {
 public:
  explicit ChangesSeen(GDBusConnection* bus) : bus_(GRef<GDBusConnection>::Ref(bus)) {
    id_ = g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.freedesktop.portal.Settings", "SettingChanged", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           gpointer count) { ++*static_cast<int*>(count); },
        &count_, nullptr);
  }
  ~ChangesSeen() { g_dbus_connection_signal_unsubscribe(bus_.get(), id_); }
  int Count() const { return count_; }

 private:
  GRef<GDBusConnection> bus_;
  guint id_ = 0;
  int count_ = 0;
};

class DesktopAppearanceTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    settings_.AppDir = TestDir().string() + "/";
    LoadConfig(settings_);
    gnome_ = GRef<GSettings>::Adopt(g_settings_new(kInterface));
    gtk_settings_reset_property(gtk_settings_get_default(), "gtk-xft-dpi");
  }
  void TearDown() override {
    follower_.reset();
    login_.reset();
    FinalizeUtils(settings_);
    changes_.reset();
    client_.reset();
    portal_.reset();
    bus_.reset();
    g_settings_reset(gnome_.get(), "color-scheme");
    g_settings_reset(gnome_.get(), "text-scaling-factor");
    unsetenv("GTK_THEME");
    // Whatever the follower left, the next test starts from GTK's own.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    gtk_settings_reset_property(gtk_settings_get_default(), "gtk-xft-dpi");
    fixture::GuiTest::TearDown();
  }

  // A bus of the test's own, with a portal on it unless asked for none.
  void StartBus(std::optional<FakeSettingsPortal::Options> portal) {
    bus_ = std::make_unique<PrivateBus>();
    ASSERT_FALSE(bus_->Address().empty());
    if (portal) {
      portal_ = std::make_unique<FakeSettingsPortal>(*bus_, *portal);
      ASSERT_TRUE(portal_->Ready());
    }
    client_ = bus_->Connect();
    ASSERT_TRUE(client_);
  }
  void Follow() {
    follower_ = std::make_unique<AppearanceFollower>(gdk_display_get_default(), client_.get());
    changes_ = std::make_unique<ChangesSeen>(client_.get());
  }
  // The login window with its error panel in place of the page.
  void ShowLoginWindow() {
    login_ = std::make_unique<MainWindow>(nullptr, settings_);
    login_->Show();
    login_->ShowOutcomes({"默认通道：服务器无响应"});
    login_->SetBrowserVisible(false);
  }
  // The outcome line as the window draws it now.
  TextLook OutcomeLook(const std::string& name) {
    GtkWidget* window = GTK_WIDGET(login_->Window());
    EXPECT_TRUE(fixture::WaitForFrames(window, 2));
    const auto png = fixture::ScreenshotPath(name + ".png");
    EXPECT_TRUE(fixture::SaveScreenshot(window, png));
    return LookOf(png, window, login_->Control("lblOutcome"));
  }
  void ExpectLightOnDark(const std::string& name) {
    SCOPED_TRACE(name);
    const TextLook look = OutcomeLook(name);
    EXPECT_LT(look.background, 0.05);
    EXPECT_GT(look.ink, 0.6);
    EXPECT_GE(look.Contrast(), 4.5);
  }
  void ExpectDarkOnLight(const std::string& name) {
    SCOPED_TRACE(name);
    const TextLook look = OutcomeLook(name);
    EXPECT_GT(look.background, 0.9);
    EXPECT_LT(look.ink, 0.1);
    EXPECT_GE(look.Contrast(), 4.5);
  }
  // Waits until the follower has taken the portal's `count`th change.
  bool WaitForChanges(int count) {
    return RunUntil([&] { return changes_->Count() >= count; });
  }

  Settings settings_;
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<FakeSettingsPortal> portal_;
  GRef<GDBusConnection> client_;
  GRef<GSettings> gnome_;
  std::unique_ptr<AppearanceFollower> follower_;
  std::unique_ptr<ChangesSeen> changes_;
  std::unique_ptr<MainWindow> login_;
};

TEST_F(DesktopAppearanceTest, FollowsThePortalsDarkStyleLive) {
  ASSERT_NO_FATAL_FAILURE(StartBus(FakeSettingsPortal::Options{}));
  portal_->Preset(kAppearance, "color-scheme", g_variant_new_uint32(1));
  Follow();
  ShowLoginWindow();
  ASSERT_TRUE(RunUntil(PrefersDark));
  ExpectLightOnDark("appearance-portal-dark");
  EXPECT_EQ(portal_->Questions().front(), "ReadOne org.freedesktop.appearance color-scheme");

  // The desktop turns light, dark again, then says it has no preference: GTK's own comes back.
  portal_->Set(kAppearance, "color-scheme", g_variant_new_uint32(2));
  ASSERT_TRUE(RunUntil([] { return !PrefersDark(); }));
  ExpectDarkOnLight("appearance-portal-light");
  portal_->Set(kAppearance, "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(RunUntil(PrefersDark));
  ExpectLightOnDark("appearance-portal-dark-again");
  portal_->Set(kAppearance, "color-scheme", g_variant_new_uint32(0));
  ASSERT_TRUE(RunUntil([] { return !PrefersDark(); }));
  ExpectDarkOnLight("appearance-portal-no-preference");
}

TEST_F(DesktopAppearanceTest, AnOlderPortalIsReadToo) {
  ASSERT_NO_FATAL_FAILURE(StartBus(FakeSettingsPortal::Options{1, false}));
  portal_->Preset(kAppearance, "color-scheme", g_variant_new_uint32(1));
  Follow();
  ShowLoginWindow();
  ASSERT_TRUE(RunUntil(PrefersDark));
  const auto& asked = portal_->Questions();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "Read org.freedesktop.appearance color-scheme"),
            asked.end());
  ExpectLightOnDark("appearance-older-portal-dark");
}

TEST_F(DesktopAppearanceTest, TheWindowDoesNotWaitForASlowPortal) {
  ASSERT_NO_FATAL_FAILURE(StartBus(FakeSettingsPortal::Options{2, true}));
  portal_->Preset(kAppearance, "color-scheme", g_variant_new_uint32(1));
  Follow();
  ShowLoginWindow();
  // The window is up and drawing while the portal has not answered.
  ASSERT_TRUE(RunUntil([&] { return !portal_->Questions().empty(); }));
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(login_->Window()), 2));
  EXPECT_FALSE(follower_->Answered());
  EXPECT_FALSE(PrefersDark());
  ExpectDarkOnLight("appearance-slow-portal-before");

  portal_->Answer();
  ASSERT_TRUE(RunUntil(PrefersDark));
  ExpectLightOnDark("appearance-slow-portal-after");
}

TEST_F(DesktopAppearanceTest, TheUsersGtkThemeWins) {
  setenv("GTK_THEME", "Adwaita", 1);
  ASSERT_NO_FATAL_FAILURE(StartBus(FakeSettingsPortal::Options{}));
  portal_->Preset(kAppearance, "color-scheme", g_variant_new_uint32(1));
  g_settings_set_string(gnome_.get(), "color-scheme", "prefer-dark");
  Follow();
  ShowLoginWindow();
  ASSERT_TRUE(RunUntil([&] { return follower_->Answered(); }));
  EXPECT_FALSE(PrefersDark());
  ExpectDarkOnLight("appearance-gtk-theme");

  // Nor later, when the desktop changes its mind.
  portal_->Set(kAppearance, "color-scheme", g_variant_new_uint32(2));
  portal_->Set(kAppearance, "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(WaitForChanges(2));
  EXPECT_FALSE(PrefersDark());
  ExpectDarkOnLight("appearance-gtk-theme-after-change");
}

TEST_F(DesktopAppearanceTest, FollowsGnomeSettingsWithoutAPortal) {
  ASSERT_NO_FATAL_FAILURE(StartBus(std::nullopt));
  g_settings_set_string(gnome_.get(), "color-scheme", "prefer-dark");
  Follow();
  ShowLoginWindow();
  // GNOME's settings are there at once; the missing portal's answer changes nothing.
  EXPECT_TRUE(PrefersDark());
  ASSERT_TRUE(RunUntil([&] { return follower_->Answered(); }));
  EXPECT_TRUE(PrefersDark());
  ExpectLightOnDark("appearance-gnome-dark");

  g_settings_set_string(gnome_.get(), "color-scheme", "default");
  ASSERT_TRUE(RunUntil([] { return !PrefersDark(); }));
  ExpectDarkOnLight("appearance-gnome-default");
  g_settings_set_string(gnome_.get(), "color-scheme", "prefer-dark");
  ASSERT_TRUE(RunUntil(PrefersDark));
}

TEST_F(DesktopAppearanceTest, ThePortalGoesBeforeGnomeSettings) {
  ASSERT_NO_FATAL_FAILURE(StartBus(FakeSettingsPortal::Options{}));
  portal_->Preset(kAppearance, "color-scheme", g_variant_new_uint32(2));
  g_settings_set_string(gnome_.get(), "color-scheme", "prefer-dark");
  Follow();
  ShowLoginWindow();
  // Dark from GNOME's settings at first, light once the portal has said so.
  ASSERT_TRUE(RunUntil([&] { return follower_->Answered(); }));
  EXPECT_FALSE(PrefersDark());
  ExpectDarkOnLight("appearance-portal-before-gnome");
}

// GTK 4.8 follows GNOME's text size by itself on Wayland (from GNOME's settings, which the
// test's memory backend holds), and on X only through an XSettings manager, which the test's X
// server does not have: there the launcher applies it, from the portal first.
TEST_F(DesktopAppearanceTest, LargerTextWhereGtkDoesNotFollowIt) {
  ASSERT_NO_FATAL_FAILURE(StartBus(FakeSettingsPortal::Options{}));
  portal_->Preset(kInterface, "text-scaling-factor", g_variant_new_double(1.5));
  g_settings_set_double(gnome_.get(), "text-scaling-factor", 1.25);
  Follow();
  ShowLoginWindow();
  GtkWidget* window = GTK_WIDGET(login_->Window());
  if (fixture::OnWayland()) {
    // GTK's own, from GNOME's settings, and nothing of the portal's on top.
    ASSERT_TRUE(RunUntil([&] { return follower_->Answered() && Dpi() == kDpi(1.25); }));
    g_settings_set_double(gnome_.get(), "text-scaling-factor", 1.75);
    ASSERT_TRUE(RunUntil([] { return Dpi() == kDpi(1.75); }));
    ASSERT_TRUE(RunUntil([&] { return TextScale(window) == 1.75; }));
    return;
  }
  ASSERT_TRUE(RunUntil([] { return Dpi() == kDpi(1.5); }));
  EXPECT_EQ(TextScale(window), 1.5);
  int width = 0;
  gtk_widget_get_size_request(login_->Control("clientArea"), &width, nullptr);
  EXPECT_EQ(width, 1254);  // 836 at 150 %

  portal_->Set(kInterface, "text-scaling-factor", g_variant_new_double(1.25));
  ASSERT_TRUE(RunUntil([] { return Dpi() == kDpi(1.25); }));
  // Back to 100 %: the display's own resolution again.
  portal_->Set(kInterface, "text-scaling-factor", g_variant_new_double(1.0));
  ASSERT_TRUE(RunUntil([] { return Dpi() == kDpi(1.0); }));
  gtk_widget_get_size_request(login_->Control("clientArea"), &width, nullptr);
  EXPECT_EQ(width, 836);
}

TEST_F(DesktopAppearanceTest, LargerTextFromGnomeSettingsWithoutAPortal) {
  ASSERT_NO_FATAL_FAILURE(StartBus(std::nullopt));
  g_settings_set_double(gnome_.get(), "text-scaling-factor", 1.25);
  Follow();
  ShowLoginWindow();
  // On Wayland GTK does it; on X the launcher. Either way, once, not compounded.
  ASSERT_TRUE(RunUntil([&] { return follower_->Answered() && Dpi() == kDpi(1.25); }));
  g_settings_set_double(gnome_.get(), "text-scaling-factor", 1.5);
  ASSERT_TRUE(RunUntil([] { return Dpi() == kDpi(1.5); }));
  g_settings_reset(gnome_.get(), "text-scaling-factor");
  ASSERT_TRUE(RunUntil([] { return Dpi() == kDpi(1.0); }));
}

// The real launcher asks the portal on its session bus as it starts, goes on with its first
// channel without waiting for the answer, and follows the answer and later changes. Its
// window is read from the X server: a display of the test's own (tests/CMakeLists.txt).
class DesktopAppearanceProgram : public fixture::GuiTest {};

TEST_F(DesktopAppearanceProgram, TheLauncherFollowsThePortalWithoutWaiting) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().empty());
  FakeSettingsPortal portal(bus, FakeSettingsPortal::Options{2, true});
  ASSERT_TRUE(portal.Ready());
  portal.Preset(kAppearance, "color-scheme", g_variant_new_uint32(1));
  // Every channel refused: the error panel takes the page's place.
  for (const char* host : {"www.cobalune.com", "www.cobalune.cn", "www.cobalune.net"})
    site().SetAnswer(host, MockSite::Answer::Refuse);

  fixture::Program launcher(TestDir() / "app");
  launcher.Start({{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
  ASSERT_TRUE(RunUntil([&] {
    const auto& asked = portal.Questions();
    return std::find(asked.begin(), asked.end(),
                     "ReadOne org.freedesktop.appearance color-scheme") != asked.end() &&
           site().RequestCount(fixture::kLogin0) >= 1;
  }));
  EXPECT_TRUE(launcher.Running());

  // The panel's surface, bottom left in the window, once the answer is in: dark.
  const auto surface = [&]() -> std::optional<double> {
    const auto pixel = fixture::PixelOfWindow("Cobalune登录v1.1", 20, -20);
    if (!pixel) return std::nullopt;
    return Luminance(*pixel);
  };
  portal.Answer();
  ASSERT_TRUE(RunUntil([&] {
    const auto luminance = surface();
    return luminance && *luminance < 0.05;
  })) << launcher.Stderr();
  portal.Set(kAppearance, "color-scheme", g_variant_new_uint32(2));
  ASSERT_TRUE(RunUntil([&] {
    const auto luminance = surface();
    return luminance && *luminance > 0.9;
  })) << launcher.Stderr();
  launcher.Terminate();
  ASSERT_TRUE(launcher.WaitForExit());
}

}  // namespace
}  // namespace cobalune
