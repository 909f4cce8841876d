// The desktop's dark style and text size, where GTK 4.8 does not follow them by itself: what the
// desktop says (its settings portal, or GNOME's settings without one) becomes the choice of
// GtkSettings' gtk-application-prefer-dark-theme and gtk-xft-dpi. And whether the theme GTK
// draws with is a dark one, so that the launcher's own colours go with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cobalune {

// The settings portal's org.freedesktop.appearance color-scheme.
enum class ColorScheme { kNoPreference = 0, kPreferDark = 1, kPreferLight = 2 };

// The portal's number; a number it may add later counts as no preference.
ColorScheme ColorSchemeFromPortal(unsigned value);
// GNOME's org.gnome.desktop.interface color-scheme ("default", "prefer-dark", "prefer-light").
ColorScheme ColorSchemeFromGnome(std::string_view nick);

// What the desktop says; nullopt where it says nothing.
struct DesktopSays {
  std::optional<ColorScheme> portal_scheme;
  std::optional<double> portal_text_scale;  // the portal's org.gnome.desktop.interface
  std::optional<ColorScheme> gnome_scheme;  // GSettings, when the schema is installed
  std::optional<double> gnome_text_scale;
  // GTK_THEME as the user started the program with it; empty when unset.
  std::string user_theme;
  // GTK follows the desktop's text size itself: on Wayland it reads GNOME's settings (or, in a
  // sandbox, the portal), on X the desktop's XSettings manager tells it.
  bool gtk_follows_text_scale = false;
  // The resolution GTK has without us, in 1/1024 dots per inch (X's Xft.dpi, or 96).
  int gtk_dpi = 96 * 1024;
};

struct AppearanceChoice {
  // gtk-application-prefer-dark-theme; nullopt leaves it as GTK has it.
  std::optional<bool> prefer_dark;
  // gtk-xft-dpi, in 1/1024 dots per inch; nullopt leaves it as GTK has it.
  std::optional<int> xft_dpi;
  bool operator==(const AppearanceChoice&) const = default;
};

// The portal's word first, GNOME's settings where the portal says nothing. A GTK_THEME the user
// set is the look they chose: the dark preference is then left alone. A theme says nothing of the
// text size, which is applied where GTK does not apply it, as a factor of GTK's own resolution.
AppearanceChoice ChooseAppearance(const DesktopSays& says);

// Whether GTK draws with a dark theme: GTK_THEME's "name:variant" when set (as GTK reads it),
// otherwise the theme's name and the dark preference. Besides the dark variant, the themes GTK
// itself draws dark (HighContrastInverse, Adwaita-dark) and, by the usual naming, any "...-dark".
bool ThemeIsDark(std::string_view user_theme, std::string_view theme_name, bool prefer_dark);

}  // namespace cobalune
