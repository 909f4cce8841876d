// Follows the desktop's dark style and text size where GTK 4.8 does not by itself, at start and
// whenever they change: GTK 4.8 reads no dark preference at all, and the text size only through
// an XSettings manager on X (on Wayland it reads GNOME's settings itself). What the desktop says
// comes from its settings portal (org.freedesktop.portal.Settings) and, where that says
// nothing, from GNOME's settings (org.gnome.desktop.interface, when installed); the choice
// (DesktopAppearance.h) goes to GtkSettings' gtk-application-prefer-dark-theme and gtk-xft-dpi.
// Nothing here waits: the portal is asked without blocking, and the windows show meanwhile.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "DesktopAppearance.h"
#include "GRef.h"

namespace cobalune {

class AppearanceFollower {
 public:
  // bus: the session bus to find the portal on; null for the session bus, connected to
  // without waiting.
  explicit AppearanceFollower(GdkDisplay* display, GDBusConnection* bus = nullptr);
  ~AppearanceFollower();
  AppearanceFollower(const AppearanceFollower&) = delete;
  AppearanceFollower& operator=(const AppearanceFollower&) = delete;

  // Whether every question to the portal has had its answer (a missing portal's too).
  bool Answered() const { return questions_ == 0; }

 private:
  enum class Key { kColorScheme, kTextScale };
  struct Question;

  void Ask(GDBusConnection* bus);
  void Ask(Key key, bool read_one);
  static void OnBus(GObject* source, GAsyncResult* result, gpointer self);
  static void OnAnswer(GObject* source, GAsyncResult* result, gpointer question);
  static void OnSettingChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer self);
  static void OnGnomeChanged(GSettings* gnome, const char* key, AppearanceFollower* self);
  // A value the portal gave for the key; false when it is none of the keys asked for.
  bool TakeFromPortal(std::string_view ns, std::string_view key, GVariant* value);
  void ReadGnome();
  void Apply();

  GRef<GdkDisplay> display_;
  GRef<GtkSettings> settings_;
  GRef<GCancellable> cancellable_;
  GRef<GDBusConnection> bus_;
  guint subscription_ = 0;
  GRef<GSettings> gnome_;  // null without the schema
  bool gnome_has_scheme_ = false;
  bool gnome_has_scale_ = false;
  DesktopSays says_;
  int questions_ = 0;
  // What was set here, to be given back when the desktop no longer asks for it.
  bool set_dark_ = false;
  gboolean dark_before_ = FALSE;
  bool set_dpi_ = false;
};

}  // namespace cobalune
