#include "AppearanceFollower.h"

#include <cstdio>
#include <memory>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace cobalune {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kGnomeInterface[] = "org.gnome.desktop.interface";
constexpr char kColorScheme[] = "color-scheme";
constexpr char kTextScale[] = "text-scaling-factor";

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// The value inside however many variants wrap it: Read (the portal's first version) answers a
// variant in a variant, ReadOne and SettingChanged a plain one.
VariantPtr Unwrapped(GVariant* value) {
  VariantPtr inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
    inner = VariantPtr(g_variant_get_variant(inner.get()));
  return inner;
}

// Whether GTK follows the desktop's text size by itself; dpi gets the resolution GTK has
// without us.
bool GtkFollowsTextScale(GdkDisplay* display, int& dpi) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_INT);
  const bool display_says = gdk_display_get_setting(display, "gtk-xft-dpi", &value);
  if (display_says && g_value_get_int(&value) > 0) dpi = g_value_get_int(&value);
  g_value_unset(&value);
#ifdef GDK_WINDOWING_X11
  // On X the display always has a resolution (Xft.dpi, or 96), but it changes with the desktop's
  // text size only when an XSettings manager (the desktop's settings daemon) gives it.
  if (GDK_IS_X11_DISPLAY(display)) {
    char selection[32];
    snprintf(selection, sizeof selection, "_XSETTINGS_S%d",
             gdk_x11_screen_get_screen_number(gdk_x11_display_get_screen(display)));
    return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                              gdk_x11_get_xatom_by_name_for_display(display, selection)) != None;
  }
#endif
  // Wayland: GTK has a resolution only from GNOME's settings or, in a sandbox, the portal, and
  // follows them as they change.
  return display_says;
}

}  // namespace

struct AppearanceFollower::Question {
  AppearanceFollower* self;
  Key key;
  bool read_one;
};

AppearanceFollower::AppearanceFollower(GdkDisplay* display, GDBusConnection* bus)
    : display_(GRef<GdkDisplay>::Ref(display)),
      settings_(GRef<GtkSettings>::Ref(gtk_settings_get_for_display(display))),
      cancellable_(GRef<GCancellable>::Adopt(g_cancellable_new())) {
  const char* user_theme = g_getenv("GTK_THEME");
  says_.user_theme = user_theme ? user_theme : "";

  // GNOME's settings only where the schema is installed: GSettings ends the program on a
  // schema it does not know.
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    if (const SchemaPtr schema{g_settings_schema_source_lookup(source, kGnomeInterface, TRUE)}) {
      gnome_has_scheme_ = g_settings_schema_has_key(schema.get(), kColorScheme);
      gnome_has_scale_ = g_settings_schema_has_key(schema.get(), kTextScale);
      gnome_ = GRef<GSettings>::Adopt(g_settings_new_full(schema.get(), nullptr, nullptr));
      // Connected before the first read: GSettings tells of changes to keys read since.
      g_signal_connect(gnome_.get(), "changed", G_CALLBACK(OnGnomeChanged), this);
      ReadGnome();
    }
  }
  Apply();

  if (bus) {
    Ask(bus);
  } else {
    ++questions_;
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), OnBus, this);
  }
}

AppearanceFollower::~AppearanceFollower() {
  // The answers still on their way come back cancelled, and touch nothing of this.
  g_cancellable_cancel(cancellable_.get());
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  if (gnome_) g_signal_handlers_disconnect_by_data(gnome_.get(), this);
}

void AppearanceFollower::OnBus(GObject*, GAsyncResult* result, gpointer data) {
  GError* failure = nullptr;
  auto bus = GRef<GDBusConnection>::Adopt(g_bus_get_finish(result, &failure));
  const GErrorPtr error(failure);
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<AppearanceFollower*>(data);
  --self->questions_;
  // Without a session bus there is no portal: GNOME's settings, if any, are all there is.
  if (!bus) {
    g_debug("no session bus for the settings portal: %s", error ? error->message : "");
    return;
  }
  self->Ask(bus.get());
}

void AppearanceFollower::Ask(GDBusConnection* bus) {
  bus_ = GRef<GDBusConnection>::Ref(bus);
  // Listening before asking, so that a change between the two is not lost.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, OnSettingChanged, this, nullptr);
  Ask(Key::kColorScheme, true);
  Ask(Key::kTextScale, true);
}

void AppearanceFollower::Ask(Key key, bool read_one) {
  ++questions_;
  const char* ns = key == Key::kColorScheme ? kAppearance : kGnomeInterface;
  const char* name = key == Key::kColorScheme ? kColorScheme : kTextScale;
  g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kSettingsInterface,
                         read_one ? "ReadOne" : "Read", g_variant_new("(ss)", ns, name),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         OnAnswer, new Question{this, key, read_one});
}

void AppearanceFollower::OnAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Question> question(static_cast<Question*>(data));
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
  const VariantPtr answer(reply);
  const GErrorPtr error(failure);
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  AppearanceFollower* self = question->self;
  --self->questions_;
  if (!answer) {
    // A portal older than ReadOne has Read, which answers the same in one more variant.
    if (question->read_one &&
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
      self->Ask(question->key, false);
    else
      g_debug("the settings portal did not answer: %s", error ? error->message : "");
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(answer.get(), "(v)", &value);
  const VariantPtr held(value);
  const bool colour = question->key == Key::kColorScheme;
  if (self->TakeFromPortal(colour ? kAppearance : kGnomeInterface,
                           colour ? kColorScheme : kTextScale, held.get()))
    self->Apply();
}

void AppearanceFollower::OnSettingChanged(GDBusConnection*, const char*, const char*, const char*,
                                          const char*, GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  const VariantPtr held(value);
  auto* self = static_cast<AppearanceFollower*>(data);
  if (self->TakeFromPortal(ns, key, held.get())) self->Apply();
}

bool AppearanceFollower::TakeFromPortal(std::string_view ns, std::string_view key,
                                        GVariant* value) {
  const VariantPtr plain = Unwrapped(value);
  if (ns == kAppearance && key == kColorScheme) {
    if (g_variant_is_of_type(plain.get(), G_VARIANT_TYPE_UINT32))
      says_.portal_scheme = ColorSchemeFromPortal(g_variant_get_uint32(plain.get()));
    else
      says_.portal_scheme.reset();
    return true;
  }
  if (ns == kGnomeInterface && key == kTextScale) {
    if (g_variant_is_of_type(plain.get(), G_VARIANT_TYPE_DOUBLE))
      says_.portal_text_scale = g_variant_get_double(plain.get());
    else
      says_.portal_text_scale.reset();
    return true;
  }
  return false;
}

void AppearanceFollower::OnGnomeChanged(GSettings*, const char* key, AppearanceFollower* self) {
  const std::string_view name = key ? key : "";
  if (name != kColorScheme && name != kTextScale) return;
  self->ReadGnome();
  self->Apply();
}

void AppearanceFollower::ReadGnome() {
  if (gnome_has_scheme_) {
    const GCharPtr nick(g_settings_get_string(gnome_.get(), kColorScheme));
    says_.gnome_scheme = ColorSchemeFromGnome(nick ? nick.get() : "");
  }
  if (gnome_has_scale_) says_.gnome_text_scale = g_settings_get_double(gnome_.get(), kTextScale);
}

void AppearanceFollower::Apply() {
  says_.gtk_follows_text_scale = GtkFollowsTextScale(display_.get(), says_.gtk_dpi);
  const AppearanceChoice choice = ChooseAppearance(says_);
  GtkSettings* settings = settings_.get();
  gboolean dark = FALSE;
  int dpi = 0;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-xft-dpi", &dpi, nullptr);

  // Each is set only when it changes: every change lays the windows out again.
  if (choice.prefer_dark) {
    if (!set_dark_) dark_before_ = dark;
    set_dark_ = true;
    if (bool(dark) != *choice.prefer_dark)
      g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(*choice.prefer_dark),
                   nullptr);
  } else if (set_dark_) {
    // Back to what GTK had (the user's settings.ini, say).
    set_dark_ = false;
    if (dark != dark_before_)
      g_object_set(settings, "gtk-application-prefer-dark-theme", dark_before_, nullptr);
  }

  if (choice.xft_dpi) {
    set_dpi_ = true;
    if (dpi != *choice.xft_dpi) g_object_set(settings, "gtk-xft-dpi", *choice.xft_dpi, nullptr);
  } else if (set_dpi_) {
    // Back to the display's own resolution.
    set_dpi_ = false;
    gtk_settings_reset_property(settings, "gtk-xft-dpi");
  }
}

}  // namespace cobalune
