// The page's zoom, kept in config.ini as Custom/Zoom: a percentage, stepped as GNOME's own
// programs step it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "Utils.h"

namespace cobalune {

inline constexpr int kDefaultZoom = 100;
// The steps of Ctrl+plus and Ctrl+minus, in percent (GNOME Web's).
inline constexpr std::array<int, 14> kZoomSteps = {30,  50,  67,  80,  90,  100, 110,
                                                   120, 133, 150, 170, 200, 240, 300};

// A Zoom value: a whole decimal percentage from the smallest step to the largest, with blanks
// around it allowed; anything else (empty, a fraction, a sign, out of range) means 100.
int ParseZoom(std::string_view text);
// The next step above, or below, the given zoom; the largest and smallest steps stay.
int ZoomIn(int percent);
int ZoomOut(int percent);

// Custom/Zoom of config.ini, or of the system-wide config.ini when the user's file lacks the key
// (SystemConfig.h); 100 when absent or invalid. Never throws for the value.
int ReadZoom(const Settings& settings);
// Writes Custom/Zoom as decimal text to the user's config.ini (ConfigFileName), or to the given
// file; safe from any thread.
void SaveZoom(const Settings& settings, int percent);
void SaveZoom(const std::string& config_file, int percent);

}  // namespace cobalune
