// The login window, the settings dialog and the password prompt with the desktop's larger text
// (GtkSettings' gtk-xft-dpi, as GNOME's "Large Text" sets it): the texts grow (the engine enlarges
// the page by itself), and no text is cut off or runs into another control. Screenshots are kept
// for people to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AuthPrompt.h"
#include "Fixture.h"
#include "MainWindow.h"
#include "Settings.h"
#include "Utils.h"

namespace cobalune {
namespace {

using fixture::RunUntil;

graphene_rect_t Bounds(GtkWidget* widget, GtkWidget* root) {
  graphene_rect_t bounds{};
  EXPECT_TRUE(gtk_widget_compute_bounds(widget, root, &bounds));
  return bounds;
}

// The labels inside a widget (the widget itself when it is one).
void CollectLabels(GtkWidget* widget, std::vector<GtkLabel*>& labels) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) labels.push_back(GTK_LABEL(widget));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    CollectLabels(child, labels);
}

// Every pair of the controls lies apart, and each text inside them has the room it needs.
void ExpectFitAndApart(GtkWidget* root,
                       const std::vector<std::pair<const char*, GtkWidget*>>& all) {
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].first);
    std::vector<GtkLabel*> labels;
    CollectLabels(all[i].second, labels);
    for (GtkLabel* label : labels) {
      SCOPED_TRACE(gtk_label_get_text(label));
      PangoRectangle logical;
      pango_layout_get_pixel_extents(gtk_label_get_layout(label), nullptr, &logical);
      EXPECT_LE(logical.width, gtk_widget_get_width(GTK_WIDGET(label)));
      EXPECT_LE(logical.height, gtk_widget_get_height(GTK_WIDGET(label)));
      EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(label)));
    }
    const graphene_rect_t a = Bounds(all[i].second, root);
    for (size_t j = i + 1; j < all.size(); ++j) {
      const graphene_rect_t b = Bounds(all[j].second, root);
      EXPECT_FALSE(graphene_rect_intersection(&a, &b, nullptr)) << "runs into " << all[j].first;
    }
  }
}

class LargerTextTest : public fixture::GuiTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    GtkSettings* gtk = gtk_settings_get_default();
    g_object_get(gtk, "gtk-xft-dpi", &dpi_, nullptr);
    g_object_set(gtk, "gtk-xft-dpi", int(96 * 1024 * GetParam()), nullptr);
    settings_.AppDir = TestDir().string() + "/";
    fixture::WriteFile(settings_.AppDir + "config.ini", "[Custom]\nTitle=星河贸易有限公司\n");
    LoadConfig(settings_);
  }
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi_, nullptr);
    fixture::GuiTest::TearDown();
  }
  std::string Name(const char* what) const {
    return std::string(what) + "-text-" + std::to_string(int(GetParam() * 100)) + ".png";
  }

  Settings settings_;
  std::unique_ptr<MainWindow> login_;
  int dpi_ = 0;
};

TEST_P(LargerTextTest, TextsGrowAndNothingIsCutOffOrOverlaps) {
  login_ = std::make_unique<MainWindow>(nullptr, settings_);
  login_->Show();
  ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  GtkWidget* window = GTK_WIDGET(login_->Window());
  ASSERT_TRUE(fixture::WaitForPagePaint(login_->Browser().View()));
  ASSERT_TRUE(fixture::SaveScreenshot(window, fixture::ScreenshotPath(Name("login-window"))));
  const auto control = [&](const char* id) { return std::pair(id, login_->Control(id)); };
  ExpectFitAndApart(window, {control("lblTitle"), control("Label1"), control("cbChanel"),
                             control("btnClearCache"), control("btnSettings")});

  login_->SetBrowserVisible(false);
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  ASSERT_TRUE(fixture::SaveScreenshot(window, fixture::ScreenshotPath(Name("error-panel"))));
  ExpectFitAndApart(window, {control("Image1"), control("Label2")});

  g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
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

TEST_P(LargerTextTest, PasswordPromptGrowsAndNothingIsCutOff) {
  AuthQuestion question;
  question.for_proxy = true;
  question.host = "proxy.office.cobalune.com";
  question.port = 3128;
  question.realm = "Cobalune Office Proxy (ask the help desk for your account)";
  question.proposed_user = "zhang";
  question.can_save = true;
  question.retry = true;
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
  EXPECT_GE(height, 12 * GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scales, LargerTextTest, ::testing::Values(1.0, 1.25, 1.5),
                         [](const auto& info) {
                           return "Scale" + std::to_string(int(info.param * 100));
                         });

}  // namespace
}  // namespace cobalune
