// The gear's tooltip as a person sees it when the pointer rests on the gear: "自定义设置" on one
// line, on the screen, also with larger text and when the window fills the screen's width (at
// 200 % on the 1366 x 768 screen these tests run on), the gear at the screen's right edge.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "Fixture.h"
#include "MainWindow.h"
#include "Utils.h"
#include "XInput.h"

namespace cobalune {
namespace {

using fixture::RunUntil;

// The tooltip a window shows, once it is on the screen: GTK keeps it as a child of the window.
GtkWidget* ShownTooltip(GtkWidget* window) {
  for (GtkWidget* child = gtk_widget_get_first_child(window); child;
       child = gtk_widget_get_next_sibling(child))
    if (GTK_IS_NATIVE(child) && gtk_widget_get_mapped(child) &&
        g_str_equal(G_OBJECT_TYPE_NAME(child), "GtkTooltipWindow"))
      return child;
  return nullptr;
}

GtkLabel* LabelIn(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) return GTK_LABEL(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    if (GtkLabel* label = LabelIn(child)) return label;
  return nullptr;
}

class GearTooltip : public fixture::GuiTest, public ::testing::WithParamInterface<double> {
 protected:
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi_, nullptr);
    fixture::GuiTest::TearDown();
  }

  Settings settings_;
  std::unique_ptr<MainWindow> login_;
  int dpi_ = 0;
};

TEST_P(GearTooltip, StaysOnTheScreenOnOneLine) {
  fixture::XInput input;
  if (!input.Unavailable().empty()) GTEST_SKIP() << input.Unavailable();
  GtkSettings* gtk = gtk_settings_get_default();
  g_object_get(gtk, "gtk-xft-dpi", &dpi_, nullptr);
  g_object_set(gtk, "gtk-xft-dpi", int(96 * 1024 * GetParam()), nullptr);
  settings_.AppDir = TestDir().string() + "/";
  LoadConfig(settings_);
  login_ = std::make_unique<MainWindow>(nullptr, settings_);
  login_->Show();
  ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  GtkWidget* window = GTK_WIDGET(login_->Window());
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));

  GtkWidget* gear = login_->Control("btnSettings");
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(gear, window, &bounds));
  ASSERT_TRUE(input.MoveInto(gear, int(bounds.origin.x + bounds.size.width / 2),
                             int(bounds.origin.y + bounds.size.height / 2)));
  GtkWidget* tooltip = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (tooltip = ShownTooltip(window)) != nullptr; }));
  ASSERT_TRUE(fixture::WaitForFrames(tooltip, 1));
  GtkLabel* label = LabelIn(tooltip);
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(gtk_label_get_text(label), "自定义设置");
  EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(label)), 1);

  // On the screen: the tooltip's place is told relative to the window, which is at the screen's
  // top left corner on a display without a window manager.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(tooltip));
  GdkRectangle screen{};
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(
      gtk_widget_get_display(window), gtk_native_get_surface(GTK_NATIVE(window)));
  gdk_monitor_get_geometry(monitor, &screen);
  const int x = gdk_popup_get_position_x(GDK_POPUP(surface));
  const int y = gdk_popup_get_position_y(GDK_POPUP(surface));
  const int width = gdk_surface_get_width(surface), height = gdk_surface_get_height(surface);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + width, screen.width);
  EXPECT_LE(y + height, screen.height);
  ASSERT_TRUE(fixture::SaveScreenshot(
      tooltip,
      fixture::ScreenshotPath("gear-tooltip-" + std::to_string(int(GetParam() * 100)) + ".png")));
}

INSTANTIATE_TEST_SUITE_P(Scales, GearTooltip, ::testing::Values(1.0, 1.5, 2.0),
                         [](const auto& info) {
                           return "Scale" + std::to_string(int(info.param * 100));
                         });

}  // namespace
}  // namespace cobalune
