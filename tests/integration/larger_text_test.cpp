// The login window, the settings dialog and the password prompt with the desktop's larger text
// (GtkSettings' gtk-xft-dpi, as GNOME's "Large Text" sets it): the texts grow (the engine enlarges
// the page by itself), and no text is cut off or runs into another control, also when the scale
// changes while the windows are up. Screenshots are kept for people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AuthPrompt.h"
#include "CertificateBox.h"
#include "Fixture.h"
#include "MainWindow.h"
#include "Settings.h"
#include "Utils.h"

namespace cobalune {
namespace {

using fixture::RunUntil;

// Gives the rectangle in root's coordinates, so that widgets with different parents can be
// compared. Both must be in the same window: without a common ancestor the computation fails,
// which fails the test but does not stop it.
graphene_rect_t Bounds(GtkWidget* widget, GtkWidget* root) {
  graphene_rect_t bounds{};
  EXPECT_TRUE(gtk_widget_compute_bounds(widget, root, &bounds));
  return bounds;
}

// The labels inside a widget (the widget itself when it is one).
void CollectLabels(GtkWidget* widget, std::vector<GtkLabel*>& labels) {
  // Unmapped labels are left out because they have no current size to measure, so a caller must
  // have the part it checks on screen first. A control without labels adds nothing and is then
  // only checked for overlap.
  if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) labels.push_back(GTK_LABEL(widget));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    CollectLabels(child, labels);
}

// Every pair of the controls lies apart, and each text inside them has the room it needs.
void ExpectFitAndApart(GtkWidget* root,
                       const std::vector<std::pair<const char*, GtkWidget*>>& all) {
  // The inner loop starts at i + 1, so each pair is compared once: three controls give 0-1, 0-2
  // and 1-2. The expectations do not stop the test, so one run reports every misfit.
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].first);
    std::vector<GtkLabel*> labels;
    CollectLabels(all[i].second, labels);
    for (GtkLabel* label : labels) {
      SCOPED_TRACE(gtk_label_get_text(label));
      PangoRectangle logical;
      // The logical rectangle covers the full line height and advance width, not just the inked
      // pixels. It is in pixels, the unit of the widget's own width and height.
      pango_layout_get_pixel_extents(gtk_label_get_layout(label), nullptr, &logical);
      EXPECT_LE(logical.width, gtk_widget_get_width(GTK_WIDGET(label)));
      EXPECT_LE(logical.height, gtk_widget_get_height(GTK_WIDGET(label)));
      // An ellipsized layout has already been shortened to the width it was given, so the width
      // check above would pass although text is missing.
      EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(label)));
    }
    const graphene_rect_t a = Bounds(all[i].second, root);
    for (size_t j = i + 1; j < all.size(); ++j) {
      const graphene_rect_t b = Bounds(all[j].second, root);
      EXPECT_FALSE(graphene_rect_intersection(&a, &b, nullptr)) << "runs into " << all[j].first;
    }
  }
}

// A widget's fixed sizes: size request, margins and, in a fixed container, its place.
using Geometry = std::array<float, 8>;
// The order is requested width and height, then the margins start, end, top and bottom, then x and
// y. A size request that is not set reads -1, and x and y stay 0 outside a GtkFixed.
Geometry GeometryOf(GtkWidget* widget) {
  int width = 0, height = 0;
  gtk_widget_get_size_request(widget, &width, &height);
  float x = 0, y = 0;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  // A GtkFixed keeps a child's place as a transform, not as margins. Reading it as a translation
  // only works while children are moved, not scaled or rotated.
  if (parent && GTK_IS_FIXED(parent))
    if (GskTransform* place = gtk_fixed_get_child_transform(GTK_FIXED(parent), widget))
      gsk_transform_to_translate(place, &x, &y);
  // The explicit conversions are needed because a braced list does not allow narrowing from int to
  // float.
  return {float(width),
          float(height),
          float(gtk_widget_get_margin_start(widget)),
          float(gtk_widget_get_margin_end(widget)),
          float(gtk_widget_get_margin_top(widget)),
          float(gtk_widget_get_margin_bottom(widget)),
          x,
          y};
}

// The fixed sizes of every widget of a layout; a popup sizes itself by its control.
void CollectGeometry(GtkWidget* widget, std::vector<std::pair<GtkWidget*, Geometry>>& all) {
  // Returning before the widget is recorded leaves out everything below it as well.
  if (GTK_IS_POPOVER(widget)) return;
  all.emplace_back(widget, GeometryOf(widget));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    CollectGeometry(child, all);
}

class LargerTextTest : public fixture::GuiTest, public ::testing::WithParamInterface<double> {
 protected:
  // The old value is stored before it is overwritten, because the setting belongs to the whole
  // process and would otherwise carry over into later tests. The new one is in place before any
  // window exists.
  void SetUp() override {
    fixture::GuiTest::SetUp();
    GtkSettings* gtk = gtk_settings_get_default();
    g_object_get(gtk, "gtk-xft-dpi", &dpi_, nullptr);
    // The setting counts in 1024ths of a dot per inch, with 96 as the usual resolution: 1.0 gives
    // 98304, 1.25 gives 122880 and 1.5 gives 147456.
    g_object_set(gtk, "gtk-xft-dpi", int(96 * 1024 * GetParam()), nullptr);
    settings_.AppDir = TestDir().string() + "/";
    // The file has to be there before LoadConfig runs. Its title is the text lblTitle shows, so
    // the header is measured with Chinese glyphs.
    fixture::WriteFile(settings_.AppDir + "config.ini", "[Custom]\nTitle=星河贸易有限公司\n");
    LoadConfig(settings_);
  }
  // The window was built with settings_, so it goes before those are finalized. This also runs
  // when an ASSERT ended the test early, so the old text size comes back either way.
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi_, nullptr);
    fixture::GuiTest::TearDown();
  }
  // The percentage keeps the runs' pictures apart: "login-window" at 1.25 becomes
  // login-window-text-125.png.
  std::string Name(const char* what) const {
    return std::string(what) + "-text-" + std::to_string(int(GetParam() * 100)) + ".png";
  }

  Settings settings_;
  std::unique_ptr<MainWindow> login_;
  // The text resolution found before the test, for TearDown to put back.
  int dpi_ = 0;
};

TEST_P(LargerTextTest, TextsGrowAndNothingIsCutOffOrOverlaps) {
  login_ = std::make_unique<MainWindow>(nullptr, settings_);
  login_->Show();
  ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  GtkWidget* window = GTK_WIDGET(login_->Window());
  ASSERT_TRUE(fixture::WaitForPagePaint(login_->Browser().View()));
  ASSERT_TRUE(fixture::SaveScreenshot(window, fixture::ScreenshotPath(Name("login-window"))));
  // The id travels with the widget because ExpectFitAndApart names the control by it in a failure.
  const auto control = [&](const char* id) { return std::pair(id, login_->Control(id)); };
  ExpectFitAndApart(window, {control("lblTitle"), control("Label1"), control("cbChanel"),
                             control("btnClearCache"), control("btnSettings")});

  login_->SetBrowserVisible(false);
  // The panel has to be mapped and laid out before it is measured; until then its labels would be
  // skipped.
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  ASSERT_TRUE(fixture::SaveScreenshot(window, fixture::ScreenshotPath(Name("error-panel"))));
  ExpectFitAndApart(window, {control("Image1"), control("Label2")});

  g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
  // Read without waiting, so the click's handler must have created the dialog by the time the
  // signal returns.
  TfrmSettings* dialog = login_->SettingsDialog();
  ASSERT_TRUE(dialog);
  GtkWidget* dialog_window = GTK_WIDGET(dialog->Window());
  ASSERT_TRUE(fixture::WaitForFrames(dialog_window, 2));
  ASSERT_TRUE(
      fixture::SaveScreenshot(dialog_window, fixture::ScreenshotPath(Name("settings-dialog"))));
  const auto part = [&](const char* id) { return std::pair(id, dialog->Control(id)); };
  ExpectFitAndApart(dialog_window, {part("Label1"), part("Label2"), part("Label3"), part("edTitle"),
                                    part("edTitleColor"), part("btnSelectColor"), part("btnOk"),
                                    part("btnCancel")});
}

// Needs no login window, so login_ stays null here. The long realm, the retry and the offer to
// save give the prompt many texts to fit at once.
TEST_P(LargerTextTest, PasswordPromptGrowsAndNothingIsCutOff) {
  AuthQuestion question;
  question.for_proxy = true;
  question.host = "proxy.office.cobalune.com";
  question.port = 3128;
  question.realm = "Cobalune Office Proxy (ask the help desk for your account)";
  question.proposed_user = "zhang";
  question.can_save = true;
  question.retry = true;
  // Nobody answers the prompt, so the callback does nothing. The prompt is a local and is gone
  // before TearDown restores the text size.
  AuthPrompt prompt(NewWindow(640, 480), question, [](AuthAnswer) {});
  GtkWidget* window = GTK_WIDGET(prompt.Window());
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  ASSERT_TRUE(fixture::SaveScreenshot(window, fixture::ScreenshotPath(Name("password-prompt"))));
  const auto part = [&](const char* id) { return std::pair(id, prompt.Control(id)); };
  ExpectFitAndApart(window, {part("lblAsker"), part("lblRealm"), part("lblWrong"), part("lblUser"),
                             part("edUser"), part("lblPassword"), part("edPassword"),
                             part("chkRemember"), part("btnOk"), part("btnCancel")});
  // The text grows with the scale.
  int width = 0, height = 0;
  pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(prompt.Control("lblUser"))), &width,
                              &height);
  // A lower bound only: 12, 15 and 18 pixels at the scales 1.0, 1.25 and 1.5.
  EXPECT_GE(height, 12 * GetParam());
}

TEST_P(LargerTextTest, CertificateAndPinBoxesGrowAndNothingIsCutOff) {
  AuthQuestion question;
  question.kind = AuthKind::kCertificate;
  question.host = "login.office.cobalune.com";
  question.certificates = {{"张三（星河贸易有限公司）", "颁发者：Xinghe Trade Office CA",
                            "有效期：2025-01-01 至 2027-01-01", "令牌：Office Key", "已锁定",
                            false}};
  CertificateBox box(NewWindow(640, 480), question, {}, [](AuthAnswer) {});
  GtkWidget* window = GTK_WIDGET(box.Window());
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  ASSERT_TRUE(fixture::SaveScreenshot(window, fixture::ScreenshotPath(Name("certificate-box"))));
  const auto part = [&](const char* id) { return std::pair(id, box.Control(id)); };
  ExpectFitAndApart(window, {part("lblAsker"), part("scrCertificates"), part("btnAddFile"),
                             part("btnOk"), part("btnCancel")});

  PinBox pin(NewWindow(640, 480),
             {"输入 PIN", "请输入令牌“Office Key”的 PIN，以使用证书“张三（星河贸易有限公司）”",
              "PIN", "PIN 不正确", true, true},
             [](bool, SecretText) {});
  GtkWidget* pin_window = GTK_WIDGET(pin.Window());
  ASSERT_TRUE(fixture::WaitForFrames(pin_window, 2));
  ASSERT_TRUE(fixture::SaveScreenshot(pin_window, fixture::ScreenshotPath(Name("pin-box"))));
  const auto field = [&](const char* id) { return std::pair(id, pin.Control(id)); };
  ExpectFitAndApart(pin_window,
                    {field("lblAsker"), field("lblWrong"), field("lblFinal"), field("lblSecret"),
                     field("edSecret"), field("btnOk"), field("btnCancel")});
  int width = 0, height = 0;
  pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(pin.Control("lblSecret"))), &width,
                              &height);
  EXPECT_GE(height, 12 * GetParam());
}

// The windows open at the usual text size; the desktop's scale changes while they are up.
class LargerTextLaterTest : public LargerTextTest {
 protected:
  // The base class stores the desktop's own value first, so TearDown still restores that one and
  // not the 1.0 set here.
  void SetUp() override {
    LargerTextTest::SetUp();
    SetScale(1.0);
  }
  static void SetScale(double scale) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(96 * 1024 * scale), nullptr);
  }
};

TEST_P(LargerTextLaterTest, AChangeOfTheScaleLaysTheWindowsOutAgainAndBack) {
  login_ = std::make_unique<MainWindow>(nullptr, settings_);
  login_->Show();
  ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  GtkWidget* window = GTK_WIDGET(login_->Window());
  ASSERT_TRUE(fixture::WaitForPagePaint(login_->Browser().View()));
  g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
  TfrmSettings* dialog = login_->SettingsDialog();
  ASSERT_TRUE(dialog);
  GtkWidget* dialog_window = GTK_WIDGET(dialog->Window());
  ASSERT_TRUE(fixture::WaitForFrames(dialog_window, 2));

  const auto control = [&](const char* id) { return std::pair(id, login_->Control(id)); };
  const auto part = [&](const char* id) { return std::pair(id, dialog->Control(id)); };
  const std::vector<std::pair<const char*, GtkWidget*>> header = {
      control("lblTitle"), control("Label1"), control("cbChanel"), control("btnClearCache"),
      control("btnSettings")};
  const std::vector<std::pair<const char*, GtkWidget*>> panel = {control("Image1"),
                                                                 control("Label2")};
  const std::vector<std::pair<const char*, GtkWidget*>> form = {
      part("Label1"),       part("Label2"),         part("Label3"), part("edTitle"),
      part("edTitleColor"), part("btnSelectColor"), part("btnOk"),  part("btnCancel")};
  // Taken at scale 1.0 from both windows. The widget pointers are used again at the end, so a
  // change of scale must adjust the widgets in place and not rebuild them.
  std::vector<std::pair<GtkWidget*, Geometry>> built;
  CollectGeometry(login_->Control("clientArea"), built);
  CollectGeometry(dialog->Control("clientArea"), built);
  // The sizes the layout really gave, which the fixed sizes above do not show.
  std::vector<std::pair<int, int>> header_sizes;
  for (const auto& [id, widget] : header)
    header_sizes.emplace_back(gtk_widget_get_width(widget), gtk_widget_get_height(widget));

  // The desktop's setting, on the windows' own display.
  g_object_set(gtk_widget_get_settings(window), "gtk-xft-dpi", int(96 * 1024 * GetParam()),
               nullptr);
  // Rounds to the nearest pixel: at 1.25, 836 becomes 1045 and 527 (658.75) becomes 659.
  const auto scaled = [&](int pixels) { return int(std::lround(pixels * GetParam())); };
  // The new sizes only arrive with a later layout pass, so they are polled. Larger is accepted,
  // since texts may need more room than the plain scale gives.
  ASSERT_TRUE(RunUntil([&] {
    return gtk_widget_get_width(login_->Control("clientArea")) >= scaled(836) &&
           gtk_widget_get_height(login_->Control("clientArea")) >= scaled(527) &&
           gtk_widget_get_width(dialog->Control("clientArea")) >= scaled(405) &&
           gtk_widget_get_height(dialog->Control("clientArea")) >= scaled(183);
  }));
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  ASSERT_TRUE(fixture::WaitForFrames(dialog_window, 2));
  ASSERT_TRUE(
      fixture::SaveScreenshot(window, fixture::ScreenshotPath(Name("changed-login-window"))));
  // The "changed-" names keep these pictures from overwriting those of the other tests at the same
  // scale.
  ASSERT_TRUE(fixture::SaveScreenshot(dialog_window,
                                      fixture::ScreenshotPath(Name("changed-settings-dialog"))));
  {
    SCOPED_TRACE("scaled while up");
    ExpectFitAndApart(window, header);
    ExpectFitAndApart(dialog_window, form);
    login_->SetBrowserVisible(false);
    ASSERT_TRUE(fixture::WaitForFrames(window, 2));
    ExpectFitAndApart(window, panel);
    // The page is shown again so that the closing checks see the window as it was first measured.
    login_->SetBrowserVisible(true);
  }

  // Back to the usual size: every fixed size as built, and the header's controls as large as
  // they were.
  SetScale(1.0);
  // Compared without waiting: the fixed sizes must be reset while the setting's change is being
  // notified. Equality is exact, so scaling must start from the original values and leave no
  // rounding behind.
  for (const auto& [widget, geometry] : built) {
    SCOPED_TRACE(G_OBJECT_TYPE_NAME(widget));
    EXPECT_EQ(GeometryOf(widget), geometry);
  }
  // Unlike the fixed sizes, the allocated ones follow in a later layout pass, so a single
  // difference means polling again.
  ASSERT_TRUE(RunUntil([&] {
    for (size_t i = 0; i < header.size(); ++i)
      if (std::pair(gtk_widget_get_width(header[i].second),
                    gtk_widget_get_height(header[i].second)) != header_sizes[i])
        return false;
    return true;
  })) << "the header's controls keep another size";
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  SCOPED_TRACE("back to the usual size");
  ExpectFitAndApart(window, header);
  ExpectFitAndApart(dialog_window, form);
}

// A laptop's 1366 x 768 screen (an X server of the test's own, with no panels: the work area is
// the whole screen).
constexpr int kScreenWidth = 1366, kScreenHeight = 768;

class WindowFitsTheScreen : public LargerTextTest {
 protected:
  // The window's size, and its surface's on the screen.
  std::pair<int, int> WindowSize() {
    GtkWidget* window = GTK_WIDGET(login_->Window());
    return {gtk_widget_get_width(window), gtk_widget_get_height(window)};
  }
  std::pair<int, int> SurfaceSize() {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(login_->Window()));
    return {gdk_surface_get_width(surface), gdk_surface_get_height(surface)};
  }
  // The size the login window's layout asks for at a scale, within the screen.
  static std::pair<int, int> Expected(double scale) {
    return {std::min(int(std::lround(836 * scale)), kScreenWidth),
            std::min(int(std::lround(527 * scale)), kScreenHeight)};
  }
  static void SetScale(GtkWidget* widget, double scale) {
    g_object_set(gtk_widget_get_settings(widget), "gtk-xft-dpi", int(96 * 1024 * scale), nullptr);
  }
};

TEST_P(WindowFitsTheScreen, OpensWithinTheScreenAndTheTextsFit) {
  login_ = std::make_unique<MainWindow>(nullptr, settings_);
  login_->Show();
  ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  GtkWidget* window = GTK_WIDGET(login_->Window());
  ASSERT_TRUE(fixture::WaitForPagePaint(login_->Browser().View()));
  ASSERT_TRUE(
      fixture::SaveScreenshot(window, fixture::ScreenshotPath(Name("small-screen-login-window"))));
  // The largest size that fits: all of the layout when it fits, the page giving up the rest.
  EXPECT_EQ(WindowSize(), Expected(GetParam()));
  EXPECT_LE(SurfaceSize().first, kScreenWidth);
  EXPECT_LE(SurfaceSize().second, kScreenHeight);
  const auto control = [&](const char* id) { return std::pair(id, login_->Control(id)); };
  ExpectFitAndApart(window, {control("lblTitle"), control("Label1"), control("cbChanel"),
                             control("btnClearCache"), control("btnSettings")});
  const graphene_rect_t header = Bounds(login_->Control("pnlTop"), window);
  const graphene_rect_t page = Bounds(login_->Control("pnlWb"), window);
  EXPECT_EQ(header.size.height, std::lround(45 * GetParam()));
  EXPECT_EQ(page.origin.y + page.size.height, WindowSize().second);

  login_->SetBrowserVisible(false);
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  ASSERT_TRUE(
      fixture::SaveScreenshot(window, fixture::ScreenshotPath(Name("small-screen-error-panel"))));
  ExpectFitAndApart(window, {control("Image1"), control("Label2")});
  // The message and its button stay inside the window, below the header.
  for (const char* id : {"Image1", "Label2", "btnRetry"}) {
    SCOPED_TRACE(id);
    const graphene_rect_t part = Bounds(login_->Control(id), window);
    EXPECT_GE(part.origin.x, 0);
    EXPECT_GE(part.origin.y, header.size.height);
    EXPECT_LE(part.origin.x + part.size.width, WindowSize().first);
    EXPECT_LE(part.origin.y + part.size.height, WindowSize().second);
  }
}

TEST_P(WindowFitsTheScreen, FollowsTheTextScaleBothWays) {
  SetScale(GTK_WIDGET(NewWindow(100, 100)), 1.0);
  login_ = std::make_unique<MainWindow>(nullptr, settings_);
  login_->Show();
  ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  GtkWidget* window = GTK_WIDGET(login_->Window());
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  ASSERT_EQ(WindowSize(), Expected(1.0));

  SetScale(window, GetParam());
  EXPECT_TRUE(RunUntil([&] { return WindowSize() == Expected(GetParam()); }))
      << WindowSize().first << " x " << WindowSize().second;
  EXPECT_LE(SurfaceSize().second, kScreenHeight);
  // Back to the usual text: the window shrinks back too.
  SetScale(window, 1.0);
  EXPECT_TRUE(RunUntil([&] { return WindowSize() == Expected(1.0); }))
      << WindowSize().first << " x " << WindowSize().second;
  EXPECT_TRUE(RunUntil([&] { return SurfaceSize() == Expected(1.0); }));
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowFitsTheScreen, ::testing::Values(1.0, 1.25, 1.5, 2.0),
                         [](const auto& info) {
                           return "Scale" + std::to_string(int(info.param * 100));
                         });

INSTANTIATE_TEST_SUITE_P(Scales, LargerTextLaterTest, ::testing::Values(1.25, 1.5),
                         [](const auto& info) {
                           return "Scale" + std::to_string(int(info.param * 100));
                         });

// Here 1.0 is included, so the same checks also hold at the usual size.
INSTANTIATE_TEST_SUITE_P(Scales, LargerTextTest, ::testing::Values(1.0, 1.25, 1.5),
                         [](const auto& info) {
                           return "Scale" + std::to_string(int(info.param * 100));
                         });

}  // namespace
}  // namespace cobalune
