// The pictures of the login window on a screen of scale 2: drawn from the pictures of twice the
// size, pixel for pixel, at the size they have at scale 1. A picture of the window drawn at
// scale 2 is kept for people to look at.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Fixture.h"
#include "MainWindow.h"
#include "SharpPicture.h"
#include "Utils.h"

namespace cobalune {
namespace {

using fixture::RunUntil;

struct Picture {
  const char* name;
  const char* twice;  // the picture of twice the size
  int width, height;  // at scale 1
};
const Picture kPictures[] = {
    {"pictures/gear.png", "pictures/gear@2x.png", 16, 16},
    {"pictures/warning.png", "pictures/warning@2x.png", 64, 64},
    {"pictures/header.jpg", "pictures/header@2x.jpg", 4, 46},
};

// The paintable drawn at width x height, on a screen of the given scale.
GRef<GdkTexture> Render(GskRenderer* renderer, GdkPaintable* paintable, int width, int height,
                        float scale) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gtk_snapshot_scale(snapshot, scale, scale);
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, width * scale, height * scale);
  auto texture = GRef<GdkTexture>::Adopt(gsk_renderer_render_texture(renderer, node, &area));
  gsk_render_node_unref(node);
  return texture;
}

std::vector<guchar> Pixels(GdkTexture* texture) {
  const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
  std::vector<guchar> pixels(static_cast<size_t>(width) * height * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
  return pixels;
}

// The largest difference of one colour channel between two pictures of the same size.
int LargestDifference(GdkTexture* a, GdkTexture* b) {
  EXPECT_EQ(gdk_texture_get_width(a), gdk_texture_get_width(b));
  EXPECT_EQ(gdk_texture_get_height(a), gdk_texture_get_height(b));
  const std::vector<guchar> first = Pixels(a), second = Pixels(b);
  if (first.size() != second.size()) return 255;
  int largest = 0;
  for (size_t i = 0; i < first.size(); ++i)
    largest = std::max(largest, std::abs(first[i] - second[i]));
  return largest;
}

class SharpPicturesTest : public fixture::GuiTest {
 protected:
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }
  GskRenderer* Renderer() {
    GtkWindow* window = NewWindow(200, 200);
    EXPECT_TRUE(fixture::WaitForFrames(GTK_WIDGET(window)));
    return gtk_native_get_renderer(GTK_NATIVE(window));
  }

  Settings settings_;
  std::unique_ptr<MainWindow> login_;
};

TEST_F(SharpPicturesTest, EachPictureKeepsItsSizeAtEveryScale) {
  for (const Picture& picture : kPictures) {
    for (double density : {1.0, 1.5, 2.0, 3.0}) {
      SCOPED_TRACE(std::string(picture.name) + " at " + std::to_string(density));
      const GRef<GdkPaintable> shown = SharpPicture(picture.name, density);
      ASSERT_TRUE(shown);
      EXPECT_EQ(gdk_paintable_get_intrinsic_width(shown.get()), picture.width);
      EXPECT_EQ(gdk_paintable_get_intrinsic_height(shown.get()), picture.height);
    }
  }
}

TEST_F(SharpPicturesTest, AtScaleTwoEveryPixelIsThePictureOfTwiceTheSize) {
  GskRenderer* renderer = Renderer();
  ASSERT_TRUE(renderer);
  for (const Picture& picture : kPictures) {
    SCOPED_TRACE(picture.name);
    const GRef<GdkPaintable> twice = SharpPicture(picture.twice, 1);
    ASSERT_TRUE(twice);
    ASSERT_EQ(gdk_paintable_get_intrinsic_width(twice.get()), 2 * picture.width);
    const auto source = Render(renderer, twice.get(), 2 * picture.width, 2 * picture.height, 1);
    const auto sharp =
        Render(renderer, SharpPicture(picture.name, 2).get(), picture.width, picture.height, 2);
    ASSERT_TRUE(source && sharp);
    EXPECT_LE(LargestDifference(sharp.get(), source.get()), 2);
  }
  // The picture of scale 1 stretched, as before, is visibly another picture: the test tells.
  const Picture& gear = kPictures[0];
  const auto source = Render(renderer, SharpPicture(gear.twice, 1).get(), 32, 32, 1);
  const auto stretched = Render(renderer, SharpPicture(gear.name, 1).get(), 16, 16, 2);
  EXPECT_GT(LargestDifference(stretched.get(), source.get()), 40);
}

TEST_F(SharpPicturesTest, TheLoginWindowShowsThemAtTheirSizes) {
  settings_.AppDir = TestDir().string() + "/";
  fixture::WriteFile(settings_.AppDir + "config.ini", "[Custom]\nTitle=星河贸易有限公司\n");
  LoadConfig(settings_);
  login_ = std::make_unique<MainWindow>(nullptr, settings_);
  login_->Show();
  ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  login_->SetBrowserVisible(false);
  GtkWidget* window = GTK_WIDGET(login_->Window());
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  GdkPaintable* gear = gtk_image_get_paintable(GTK_IMAGE(login_->Control("imgSettings")));
  GdkPaintable* warning = gtk_picture_get_paintable(GTK_PICTURE(login_->Control("Image1")));
  GdkPaintable* header = gtk_picture_get_paintable(GTK_PICTURE(login_->Control("Image2")));
  ASSERT_TRUE(gear && warning && header);
  EXPECT_EQ(gdk_paintable_get_intrinsic_width(gear), 16);
  EXPECT_EQ(gdk_paintable_get_intrinsic_width(warning), 64);
  EXPECT_EQ(gdk_paintable_get_intrinsic_height(header), 46);
  EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(login_->Control("imgSettings"))), 16);
  EXPECT_EQ(gtk_widget_get_width(login_->Control("Image1")), 64);

  // The window as a screen of scale 2 shows it: the header and the error panel.
  gtk_image_set_from_paintable(GTK_IMAGE(login_->Control("imgSettings")),
                               SharpPicture("pictures/gear.png", 2).get());
  gtk_picture_set_paintable(GTK_PICTURE(login_->Control("Image1")),
                            SharpPicture("pictures/warning.png", 2).get());
  gtk_picture_set_paintable(GTK_PICTURE(login_->Control("Image2")),
                            SharpPicture("pictures/header.jpg", 2).get());
  ASSERT_TRUE(fixture::WaitForFrames(window, 2));
  auto paintable = GRef<GdkPaintable>::Adopt(gtk_widget_paintable_new(window));
  const auto picture = Render(gtk_native_get_renderer(GTK_NATIVE(window)), paintable.get(),
                              gtk_widget_get_width(window), gtk_widget_get_height(window), 2);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(gdk_texture_save_to_png(
      picture.get(), fixture::ScreenshotPath("error-panel-scale-200.png").c_str()));
}

}  // namespace
}  // namespace cobalune
