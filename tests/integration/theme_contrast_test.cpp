// The login window, the settings dialog and the password prompt under the desktop's themes (light,
// dark, high contrast and its inverse): every text, measured from a screenshot of the real window,
// keeps a contrast of at least 4.5:1 against what is behind it.
#include <gtest/gtest.h>

#include <algorithm>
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

// WCAG's relative luminance of an sRGB byte triple.
double Luminance(const guchar* rgb) {
  // Undoes the sRGB encoding of one channel. Bytes up to 10 (10/255 = 0.039) take the straight
  // segment near black, and from 11 (0.043) on the power curve applies.
  const auto linear = [](guchar byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so black gives 0 and white gives 1, the two extremes ContrastIn
  // starts from.
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

// The contrast between the darkest and the lightest pixel of the widget's area in the
// screenshot: for a text on a plain background, the text's contrast.
double ContrastIn(const std::filesystem::path& png, GtkWidget* root, GtkWidget* widget) {
  // The bounds are relative to root and serve directly as pixel positions, so the screenshot must
  // show root itself at one pixel per unit. A widget outside root's tree, or an image that does
  // not load, returns 0, which fails the 4.5 check instead of passing unmeasured.
  graphene_rect_t area;
  if (!gtk_widget_compute_bounds(widget, root, &area)) return 0;
  GError* error = nullptr;
  auto texture = GRef<GdkTexture>::Adopt(gdk_texture_new_from_filename(png.c_str(), &error));
  g_clear_error(&error);
  if (!texture) return 0;
  const int width = gdk_texture_get_width(texture.get());
  const int height = gdk_texture_get_height(texture.get());
  // Four bytes per pixel and rows without padding, matching the stride given to the download and
  // the index in the loop.
  std::vector<guchar> pixels(size_t(width) * height * 4);
  gdk_texture_download(texture.get(), pixels.data(), size_t(width) * 4);
  // Both start at the opposite extreme so the first pixel replaces them. If the area holds no
  // pixel they stay, and the result is 0.05 / 1.05, about 0.048, which fails the check too.
  double darkest = 1, lightest = 0;
  // Clamped to the image, so a widget reaching past its edge never indexes outside the buffer.
  const int x0 = std::max(0, int(area.origin.x)), y0 = std::max(0, int(area.origin.y));
  const int x1 = std::min(width, int(area.origin.x + area.size.width));
  const int y1 = std::min(height, int(area.origin.y + area.size.height));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Cairo's order in memory: blue, green, red, alpha (opaque here).
      const guchar* p = &pixels[(size_t(y) * width + x) * 4];
      const guchar rgb[3] = {p[2], p[1], p[0]};
      const double l = Luminance(rgb);
      darkest = std::min(darkest, l);
      lightest = std::max(lightest, l);
    }
  // Black on white gives 1.05 / 0.05 = 21, while an area of one colour gives 1, so text that is
  // not drawn on a plain background fails as well.
  return (lightest + 0.05) / (darkest + 0.05);
}

struct Theme {
  const char* name;
  bool dark;
};

// Runs each test once per theme. The theme lives in the default GtkSettings, shared by the whole
// process, so SetUp saves the old values and TearDown puts them back for the tests that follow.
class ThemeContrastTest : public fixture::GuiTest, public ::testing::WithParamInterface<Theme> {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    GtkSettings* gtk = gtk_settings_get_default();
    // The string read here is a copy that the fixture owns until TearDown frees it.
    g_object_get(gtk, "gtk-theme-name", &theme_, "gtk-application-prefer-dark-theme", &dark_,
                 nullptr);
    g_object_set(gtk, "gtk-theme-name", GetParam().name, "gtk-application-prefer-dark-theme",
                 GetParam().dark, nullptr);
    settings_.AppDir = TestDir().string() + "/";
    LoadConfig(settings_);
  }
  void TearDown() override {
    // The window was built on settings_, so it goes before they are finalized.
    login_.reset();
    FinalizeUtils(settings_);
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme_,
                 "gtk-application-prefer-dark-theme", dark_, nullptr);
    g_free(theme_);
    fixture::GuiTest::TearDown();
  }
  // The dark flag is part of the name because two parameters share "Adwaita":
  // "login-window-Adwaita.png" and "login-window-Adwaita-dark.png" stay separate files.
  std::string Name(const char* what) const {
    return std::string(what) + "-" + GetParam().name + (GetParam().dark ? "-dark" : "") + ".png";
  }

  Settings settings_;
  std::unique_ptr<MainWindow> login_;
  char* theme_ = nullptr;
  gboolean dark_ = FALSE;
};

TEST_P(ThemeContrastTest, EveryTextKeepsItsContrast) {
  login_ = std::make_unique<MainWindow>(nullptr, settings_);
  login_->Show();
  ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  // The error panel's text, in place of the page, with an outcome line.
  login_->ShowOutcomes({"默认通道：服务器无响应"});
  login_->SetBrowserVisible(false);
  GtkWidget* window = GTK_WIDGET(login_->Window());
  // The changes above reach the screen only with a later frame, so the screenshot has to wait for
  // drawing.
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  const auto png = fixture::ScreenshotPath(Name("login-window"));
  ASSERT_TRUE(fixture::SaveScreenshot(window, png));
  for (const char* id : {"Label1", "btnClearCache", "Label2", "btnRetry", "lblOutcome"}) {
    SCOPED_TRACE(id);
    EXPECT_GE(ContrastIn(png, window, login_->Control(id)), 4.5);
  }

  // Emitting the signal runs its handlers before returning, so the dialog can be fetched on the
  // next line without waiting.
  g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
  TfrmSettings* dialog = login_->SettingsDialog();
  ASSERT_TRUE(dialog);
  // Gives the entry glyphs to measure, since its contrast is taken from whatever pixels its area
  // shows.
  gtk_editable_set_text(GTK_EDITABLE(dialog->Control("edTitle")), "星河贸易");
  GtkWidget* dialog_window = GTK_WIDGET(dialog->Window());
  ASSERT_TRUE(fixture::WaitForFrames(dialog_window, 2));
  const auto dialog_png = fixture::ScreenshotPath(Name("settings-dialog"));
  ASSERT_TRUE(fixture::SaveScreenshot(dialog_window, dialog_png));
  for (const char* id :
       {"Label1", "Label2", "Label3", "edTitle", "btnSelectColor", "btnOk", "btnCancel"}) {
    SCOPED_TRACE(std::string("dialog ") + id);
    EXPECT_GE(ContrastIn(dialog_png, dialog_window, dialog->Control(id)), 4.5);
  }
}

TEST_P(ThemeContrastTest, PasswordPromptKeepsItsContrast) {
  AuthQuestion question;
  question.host = "intranet.cobalune.com";
  question.realm = "Cobalune Intranet";
  question.proposed_user = "zhang";
  question.can_save = true;
  question.retry = true;
  AuthPrompt prompt(NewWindow(640, 480), question, [](AuthAnswer) {});
  gtk_editable_set_text(GTK_EDITABLE(prompt.Control("edPassword")), "secret");
  GtkWidget* window = GTK_WIDGET(prompt.Window());
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  const auto png = fixture::ScreenshotPath(Name("password-prompt"));
  ASSERT_TRUE(fixture::SaveScreenshot(window, png));
  for (const char* id : {"lblAsker", "lblRealm", "lblWrong", "lblUser", "lblPassword", "edUser",
                         "edPassword", "chkRemember", "btnOk", "btnCancel"}) {
    SCOPED_TRACE(id);
    EXPECT_GE(ContrastIn(png, window, prompt.Control(id)), 4.5);
  }
}

// Two certificates, the first chosen, the second expired; then the PIN box at its last try.
AuthQuestion CertificateQuestion() {
  AuthQuestion question;
  question.kind = AuthKind::kCertificate;
  question.host = "login.cobalune.com";
  question.certificates = {{"张三（星河贸易有限公司）", "颁发者：Office CA",
                            "有效期：2025-01-01 至 2027-01-01", "令牌：Office Key", "", true},
                           {"李四", "颁发者：Office CA", "有效期：2020-01-01 至 2021-01-01",
                            "文件：li.p12", "已过期", false}};
  question.chosen = 0;
  return question;
}

TEST_P(ThemeContrastTest, CertificateAndPinBoxesKeepTheirContrast) {
  CertificateBox box(NewWindow(640, 480), CertificateQuestion(), {}, [](AuthAnswer) {});
  GtkWidget* window = GTK_WIDGET(box.Window());
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  const auto png = fixture::ScreenshotPath(Name("certificate-box"));
  ASSERT_TRUE(fixture::SaveScreenshot(window, png));
  GtkListBox* list = GTK_LIST_BOX(box.Control("lstCertificates"));
  for (int row = 0; row < 2; ++row) {
    // Each line of the chosen row and of the other one.
    GtkWidget* lines = gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(list, row));
    for (GtkWidget* line = gtk_widget_get_first_child(lines); line;
         line = gtk_widget_get_next_sibling(line)) {
      SCOPED_TRACE(std::string("row ") + std::to_string(row) + " " +
                   gtk_label_get_text(GTK_LABEL(line)));
      EXPECT_GE(ContrastIn(png, window, line), 4.5);
    }
  }
  for (const char* id : {"lblAsker", "btnAddFile", "btnOk", "btnCancel"}) {
    SCOPED_TRACE(id);
    EXPECT_GE(ContrastIn(png, window, box.Control(id)), 4.5);
  }

  PinBox pin(NewWindow(640, 480),
             {"输入 PIN", "请输入令牌“Office Key”的 PIN，以使用证书“张三（星河贸易有限公司）”",
              "PIN", "PIN 不正确", true, true},
             [](bool, SecretText) {});
  gtk_editable_set_text(GTK_EDITABLE(pin.Control("edSecret")), "1234");
  GtkWidget* pin_window = GTK_WIDGET(pin.Window());
  ASSERT_TRUE(fixture::WaitForFrames(pin_window, 2));
  const auto pin_png = fixture::ScreenshotPath(Name("pin-box"));
  ASSERT_TRUE(fixture::SaveScreenshot(pin_window, pin_png));
  for (const char* id :
       {"lblAsker", "lblWrong", "lblFinal", "lblSecret", "edSecret", "btnOk", "btnCancel"}) {
    SCOPED_TRACE(std::string("PIN box ") + id);
    EXPECT_GE(ContrastIn(pin_png, pin_window, pin.Control(id)), 4.5);
  }
}

// Test names may hold only letters, digits and underscores, so the dark case is named
// "AdwaitaDark" here, without the hyphen used for the screenshots.
INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrastTest,
                         ::testing::Values(Theme{"Adwaita", false}, Theme{"Adwaita", true},
                                           Theme{"HighContrast", false},
                                           Theme{"HighContrastInverse", false}),
                         [](const auto& info) {
                           return std::string(info.param.name) + (info.param.dark ? "Dark" : "");
                         });

}  // namespace
}  // namespace cobalune
