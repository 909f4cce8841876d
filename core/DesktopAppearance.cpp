#include "DesktopAppearance.h"

#include <cctype>
#include <cmath>

namespace cobalune {

namespace {

// GNOME's own bounds for text-scaling-factor; a value outside them is no setting of its.
constexpr double kSmallestTextScale = 0.5;
constexpr double kLargestTextScale = 3.0;

bool EndsWithDark(std::string_view name) {
  constexpr std::string_view kDark = "-dark";
  if (name.size() < kDark.size()) return false;
  const std::string_view tail = name.substr(name.size() - kDark.size());
  for (size_t i = 0; i < kDark.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kDark[i]) return false;
  return true;
}

bool NameIsDark(std::string_view name) {
  return name == "HighContrastInverse" || EndsWithDark(name);
}

}  // namespace

ColorScheme ColorSchemeFromPortal(unsigned value) {
  switch (value) {
    case 1:
      return ColorScheme::kPreferDark;
    case 2:
      return ColorScheme::kPreferLight;
    default:
      return ColorScheme::kNoPreference;
  }
}

ColorScheme ColorSchemeFromGnome(std::string_view nick) {
  if (nick == "prefer-dark") return ColorScheme::kPreferDark;
  if (nick == "prefer-light") return ColorScheme::kPreferLight;
  return ColorScheme::kNoPreference;
}

AppearanceChoice ChooseAppearance(const DesktopSays& says) {
  AppearanceChoice choice;
  if (says.user_theme.empty()) {
    const std::optional<ColorScheme> scheme =
        says.portal_scheme ? says.portal_scheme : says.gnome_scheme;
    if (scheme == ColorScheme::kPreferDark) choice.prefer_dark = true;
    if (scheme == ColorScheme::kPreferLight) choice.prefer_dark = false;
  }
  if (!says.gtk_follows_text_scale) {
    const std::optional<double> scale =
        says.portal_text_scale ? says.portal_text_scale : says.gnome_text_scale;
    if (scale && std::isfinite(*scale) && *scale >= kSmallestTextScale &&
        *scale <= kLargestTextScale && *scale != 1.0 && says.gtk_dpi > 0)
      choice.xft_dpi = static_cast<int>(std::lround(says.gtk_dpi * *scale));
  }
  return choice;
}

bool ThemeIsDark(std::string_view user_theme, std::string_view theme_name, bool prefer_dark) {
  if (!user_theme.empty()) {
    // GTK splits at the last colon: the name before, the variant after.
    const size_t colon = user_theme.rfind(':');
    if (colon != std::string_view::npos && user_theme.substr(colon + 1) == "dark") return true;
    return NameIsDark(user_theme.substr(0, colon));
  }
  return prefer_dark || NameIsDark(theme_name);
}

}  // namespace cobalune
