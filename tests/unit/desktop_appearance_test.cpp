// What the launcher takes from the desktop's appearance settings, and when the theme is a dark
// one.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "DesktopAppearance.h"

namespace cobalune {
namespace {

constexpr int k96 = 96 * 1024;

struct ChoiceCase {
  const char* name;
  DesktopSays says;
  AppearanceChoice choice;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
  *out << c.name;
}

DesktopSays Says(std::optional<ColorScheme> portal, std::optional<ColorScheme> gnome,
                 std::string user_theme = "") {
  DesktopSays says;
  says.portal_scheme = portal;
  says.gnome_scheme = gnome;
  says.user_theme = std::move(user_theme);
  says.gtk_follows_text_scale = true;
  return says;
}

DesktopSays Scale(std::optional<double> portal, std::optional<double> gnome, bool gtk_follows,
                  int gtk_dpi = k96) {
  DesktopSays says;
  says.portal_text_scale = portal;
  says.gnome_text_scale = gnome;
  says.gtk_follows_text_scale = gtk_follows;
  says.gtk_dpi = gtk_dpi;
  return says;
}

constexpr auto kDark = ColorScheme::kPreferDark;
constexpr auto kLight = ColorScheme::kPreferLight;
constexpr auto kNone = ColorScheme::kNoPreference;

class ChooseAppearanceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseAppearanceTest, Decides) {
  const AppearanceChoice choice = ChooseAppearance(GetParam().says);
  EXPECT_EQ(choice.prefer_dark, GetParam().choice.prefer_dark);
  EXPECT_EQ(choice.xft_dpi, GetParam().choice.xft_dpi);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseAppearanceTest,
    ::testing::Values(
        ChoiceCase{"NothingSaid", Says(std::nullopt, std::nullopt), {}},
        ChoiceCase{"PortalPrefersDark", Says(kDark, std::nullopt), {true, std::nullopt}},
        ChoiceCase{"PortalPrefersLight", Says(kLight, std::nullopt), {false, std::nullopt}},
        // No preference leaves GTK's own (a settings.ini of the user's, say).
        ChoiceCase{"PortalHasNoPreference", Says(kNone, std::nullopt), {}},
        ChoiceCase{"PortalBeforeGnome", Says(kLight, kDark), {false, std::nullopt}},
        ChoiceCase{"PortalWithoutPreferenceBeforeGnome", Says(kNone, kDark), {}},
        ChoiceCase{"GnomeWithoutPortal", Says(std::nullopt, kDark), {true, std::nullopt}},
        ChoiceCase{"GnomeLightWithoutPortal", Says(std::nullopt, kLight), {false, std::nullopt}},
        ChoiceCase{"UsersThemeWinsOverDark", Says(kDark, kDark, "Adwaita"), {}},
        ChoiceCase{"UsersThemeWinsOverLight", Says(kLight, std::nullopt, "Adwaita:dark"), {}},
        ChoiceCase{"PortalTextScale", Scale(1.5, std::nullopt, false), {std::nullopt, 147456}},
        ChoiceCase{"PortalTextScaleBeforeGnome", Scale(1.25, 2.0, false), {std::nullopt, 122880}},
        ChoiceCase{"GnomeTextScaleWithoutPortal",
                   Scale(std::nullopt, 1.25, false),
                   {std::nullopt, 122880}},
        // GTK's own resolution (X's Xft.dpi) is what the factor enlarges.
        ChoiceCase{"FactorOfGtksResolution",
                   Scale(1.5, std::nullopt, false, 120 * 1024),
                   {std::nullopt, 184320}},
        ChoiceCase{"GtkFollowsTheTextScaleItself", Scale(1.5, 1.5, true), {}},
        ChoiceCase{"ScaleOneLeavesGtksOwn", Scale(1.0, 1.5, false), {}},
        ChoiceCase{"SmallerText", Scale(0.75, std::nullopt, false), {std::nullopt, 73728}},
        ChoiceCase{"ScaleOutOfGnomesBounds", Scale(12.0, std::nullopt, false), {}},
        ChoiceCase{"ScaleZero", Scale(0.0, std::nullopt, false), {}},
        ChoiceCase{"ScaleNotANumber", Scale(std::nan(""), std::nullopt, false), {}},
        ChoiceCase{"NoResolution", Scale(1.5, std::nullopt, false, 0), {}},
        // A theme says nothing of the text size: GTK_THEME keeps it following.
        ChoiceCase{"UsersThemeKeepsTheTextScale",
                   [] {
                     DesktopSays says = Says(kDark, std::nullopt, "Adwaita");
                     says.gtk_follows_text_scale = false;
                     says.portal_text_scale = 1.25;
                     return says;
                   }(),
                   {std::nullopt, 122880}},
        ChoiceCase{"DarkAndLargeText",
                   [] {
                     DesktopSays says = Scale(2.0, std::nullopt, false);
                     says.portal_scheme = kDark;
                     return says;
                   }(),
                   {true, 196608}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorSchemeTest, PortalNumbers) {
  EXPECT_EQ(ColorSchemeFromPortal(0), ColorScheme::kNoPreference);
  EXPECT_EQ(ColorSchemeFromPortal(1), ColorScheme::kPreferDark);
  EXPECT_EQ(ColorSchemeFromPortal(2), ColorScheme::kPreferLight);
  EXPECT_EQ(ColorSchemeFromPortal(3), ColorScheme::kNoPreference);
  EXPECT_EQ(ColorSchemeFromPortal(4294967295u), ColorScheme::kNoPreference);
}

TEST(ColorSchemeTest, GnomeNames) {
  EXPECT_EQ(ColorSchemeFromGnome("default"), ColorScheme::kNoPreference);
  EXPECT_EQ(ColorSchemeFromGnome("prefer-dark"), ColorScheme::kPreferDark);
  EXPECT_EQ(ColorSchemeFromGnome("prefer-light"), ColorScheme::kPreferLight);
  EXPECT_EQ(ColorSchemeFromGnome(""), ColorScheme::kNoPreference);
  EXPECT_EQ(ColorSchemeFromGnome("PREFER-DARK"), ColorScheme::kNoPreference);
}

struct ThemeCase {
  const char* user_theme;
  const char* theme_name;
  bool prefer_dark;
  bool dark;
};

void PrintTo(const ThemeCase& c, std::ostream* out) {
  *out << "GTK_THEME=" << c.user_theme << " theme " << c.theme_name << " prefer dark "
       << c.prefer_dark;
}

class ThemeIsDarkTest : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(ThemeIsDarkTest, AsGtkDrawsIt) {
  const ThemeCase& c = GetParam();
  EXPECT_EQ(ThemeIsDark(c.user_theme, c.theme_name, c.prefer_dark), c.dark);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeIsDarkTest,
    ::testing::Values(ThemeCase{"", "Adwaita", false, false}, ThemeCase{"", "Adwaita", true, true},
                      ThemeCase{"", "Default", true, true},
                      ThemeCase{"", "HighContrast", false, false},
                      ThemeCase{"", "HighContrast", true, true},
                      ThemeCase{"", "HighContrastInverse", false, true},
                      ThemeCase{"", "Adwaita-dark", false, true},
                      ThemeCase{"", "Breeze-Dark", false, true},
                      ThemeCase{"", "Darkness", false, false},
                      // GTK_THEME decides alone: the dark preference no longer counts.
                      ThemeCase{"Adwaita", "Adwaita", true, false},
                      ThemeCase{"Adwaita:dark", "Adwaita", false, true},
                      ThemeCase{"HighContrast:dark", "Adwaita", false, true},
                      ThemeCase{"HighContrastInverse", "Adwaita", false, true},
                      ThemeCase{"Adwaita-dark", "Adwaita", false, true},
                      ThemeCase{"Adwaita:", "Adwaita", true, false},
                      ThemeCase{"Adwaita:light", "Adwaita", true, false},
                      ThemeCase{"My:Theme:dark", "Adwaita", false, true}));

}  // namespace
}  // namespace cobalune
