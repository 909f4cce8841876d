// The text forms of integers, colours and comma-separated lists used by config.ini.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cobalune {

// Optional leading blanks, optional sign, decimal digits or hex digits after "$", "x", "X",
// "0x" or "0X"; the whole text must be consumed and fit in 32 bits. Otherwise throws
// EConvertError("'<text>' is not a valid integer value").
int32_t StrToInt(std::string_view text);

// A colour: 0x00BBGGRR for RGB, 0xFF000000 + index for a system colour, or one of the special
// values clNone (0x1FFFFFFF) and clDefault (0x20000000).
using TColor = int32_t;

// One of the 52 identifiers (letter case ignored), else the integer text form.
TColor StringToColor(std::string_view text);
// The first identifier in table order with this value, else "$" and eight upper-case hex digits.
std::string ColorToString(TColor color);
// The colour as it is painted, 0xRRGGBB: system colours map to the classic desktop palette,
// clNone and clDefault to black.
uint32_t ColorToRgb(TColor color);
// An RGB triple as a colour value (0x00BBGGRR).
TColor RgbToColor(uint8_t red, uint8_t green, uint8_t blue);

// The comma-separated list text form (quotes, doubled quotes, bytes 1-32 as separators).
std::vector<std::string> ParseListText(std::string_view text);

}  // namespace cobalune
