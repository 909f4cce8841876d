#include "SharpPicture.h"

#include <exception>
#include <string>

#include "JpegImage.h"
#include "Layout.h"
#include "TextScale.h"

// A texture shown at 1/scale of its own size: the picture of twice the size, at the size of the
// picture itself.
#define COBALUNE_TYPE_DENSE_PICTURE (cobalune_dense_picture_get_type())
G_DECLARE_FINAL_TYPE(CobaluneDensePicture, cobalune_dense_picture, COBALUNE, DENSE_PICTURE, GObject)

struct _CobaluneDensePicture {
  GObject parent_instance;
  GdkTexture* texture;
  int scale;
};

namespace {

void DensePictureSnapshot(GdkPaintable* paintable, GdkSnapshot* snapshot, double width,
                          double height) {
  auto* self = COBALUNE_DENSE_PICTURE(paintable);
  gdk_paintable_snapshot(GDK_PAINTABLE(self->texture), snapshot, width, height);
}

int DensePictureWidth(GdkPaintable* paintable) {
  auto* self = COBALUNE_DENSE_PICTURE(paintable);
  return gdk_texture_get_width(self->texture) / self->scale;
}

int DensePictureHeight(GdkPaintable* paintable) {
  auto* self = COBALUNE_DENSE_PICTURE(paintable);
  return gdk_texture_get_height(self->texture) / self->scale;
}

GdkPaintableFlags DensePictureFlags(GdkPaintable*) {
  return GdkPaintableFlags(GDK_PAINTABLE_STATIC_SIZE | GDK_PAINTABLE_STATIC_CONTENTS);
}

void DensePicturePaintableInit(GdkPaintableInterface* iface) {
  iface->snapshot = DensePictureSnapshot;
  iface->get_intrinsic_width = DensePictureWidth;
  iface->get_intrinsic_height = DensePictureHeight;
  iface->get_flags = DensePictureFlags;
}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(CobaluneDensePicture, cobalune_dense_picture, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE, DensePicturePaintableInit))

static void cobalune_dense_picture_finalize(GObject* object) {
  g_clear_object(&COBALUNE_DENSE_PICTURE(object)->texture);
  G_OBJECT_CLASS(cobalune_dense_picture_parent_class)->finalize(object);
}

static void cobalune_dense_picture_class_init(CobaluneDensePictureClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = cobalune_dense_picture_finalize;
}

static void cobalune_dense_picture_init(CobaluneDensePicture* self) {
  self->texture = nullptr;
  self->scale = 1;
}

namespace cobalune {
namespace {

constexpr char kPictureKey[] = "cobalune-sharp-picture";

// "pictures/gear.png" -> "pictures/gear@2x.png".
std::string TwiceTheSize(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name + "@2x" : name.substr(0, dot) + "@2x" + name.substr(dot);
}

GRef<GdkTexture> ReadTexture(const std::string& name) {
  const std::string path = ResourcePath(name.c_str());
  if (!name.ends_with(".jpg"))
    return GRef<GdkTexture>::Adopt(gdk_texture_new_from_resource(path.c_str()));
  // The header's picture is decoded by our own JPEG reader.
  GBytesPtr data(g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!data) return {};
  gsize size = 0;
  auto* jpeg = static_cast<const uint8_t*>(g_bytes_get_data(data.get(), &size));
  try {
    const DecodedImage image = DecodeJpeg(jpeg, size);
    GBytesPtr pixels(g_bytes_new(image.rgb.data(), image.rgb.size()));
    return GRef<GdkTexture>::Adopt(gdk_memory_texture_new(image.width, image.height,
                                                          GDK_MEMORY_R8G8B8, pixels.get(),
                                                          static_cast<gsize>(image.width) * 3));
  } catch (const std::exception& error) {
    g_warning("picture %s: %s", name.c_str(), error.what());
    return {};
  }
}

bool InResources(const std::string& name) {
  return g_resources_get_info(ResourcePath(name.c_str()).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                              nullptr, nullptr, nullptr);
}

void Show(GtkWidget* widget) {
  const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kPictureKey));
  if (!name) return;
  const double density = gtk_widget_get_scale_factor(widget) * TextScale(widget);
  const GRef<GdkPaintable> picture = SharpPicture(name, density);
  if (!picture) return;  // the place stays empty
  if (GTK_IS_IMAGE(widget))
    gtk_image_set_from_paintable(GTK_IMAGE(widget), picture.get());
  else if (GTK_IS_PICTURE(widget))
    gtk_picture_set_paintable(GTK_PICTURE(widget), picture.get());
}

}  // namespace

GRef<GdkPaintable> SharpPicture(const char* name, double density) {
  const std::string dense = TwiceTheSize(name);
  if (density > 1 && InResources(dense)) {
    if (GRef<GdkTexture> texture = ReadTexture(dense)) {
      auto* picture = COBALUNE_DENSE_PICTURE(g_object_new(COBALUNE_TYPE_DENSE_PICTURE, nullptr));
      picture->texture = texture.release();
      picture->scale = 2;
      return GRef<GdkPaintable>::Adopt(GDK_PAINTABLE(picture));
    }
  }
  GRef<GdkTexture> texture = ReadTexture(name);
  return texture ? GRef<GdkPaintable>::Adopt(GDK_PAINTABLE(texture.release()))
                 : GRef<GdkPaintable>();
}

void ShowSharpPicture(GtkWidget* widget, const char* name) {
  const bool first = g_object_get_data(G_OBJECT(widget), kPictureKey) == nullptr;
  g_object_set_data_full(G_OBJECT(widget), kPictureKey, g_strdup(name), g_free);
  Show(widget);
  if (!first) return;
  g_signal_connect(widget, "notify::scale-factor",
                   G_CALLBACK(+[](GtkWidget* shown, GParamSpec*) { Show(shown); }), nullptr);
  // Ends with the widget.
  g_signal_connect_object(gtk_widget_get_settings(widget), "notify::gtk-xft-dpi",
                          G_CALLBACK(+[](GtkWidget* shown) { Show(shown); }), widget,
                          G_CONNECT_SWAPPED);
}

}  // namespace cobalune
