#include "TextForms.h"

#include <array>
#include <cstdio>

#include "AsciiText.h"
#include "Errors.h"

namespace cobalune {

namespace {

[[noreturn]] void ThrowInvalidInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiSpaceOrControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Where the last UTF-8 character of a non-empty text begins; a stray byte counts as one
// character.
std::size_t LastCharacterStart(std::string_view text) {
  std::size_t last = text.size() - 1;
  std::size_t start = last;
  while (start > 0 && last - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  return static_cast<unsigned char>(text[start]) >= 0xC0 ? start : last;
}

constexpr TColor SystemColor(int index) {
  return static_cast<TColor>(0xFF000000u + index);
}

struct ColorName {
  TColor value;
  std::string_view name;
};

// The order matters: writing picks the first name with the colour's value.
constexpr std::array<ColorName, 52> kColorNames = {{
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {SystemColor(10), "clActiveBorder"},
    {SystemColor(2), "clActiveCaption"},
    {SystemColor(12), "clAppWorkSpace"},
    {SystemColor(1), "clBackground"},
    {SystemColor(15), "clBtnFace"},
    {SystemColor(20), "clBtnHighlight"},
    {SystemColor(16), "clBtnShadow"},
    {SystemColor(18), "clBtnText"},
    {SystemColor(9), "clCaptionText"},
    {0x20000000, "clDefault"},
    {SystemColor(27), "clGradientActiveCaption"},
    {SystemColor(28), "clGradientInactiveCaption"},
    {SystemColor(17), "clGrayText"},
    {SystemColor(13), "clHighlight"},
    {SystemColor(14), "clHighlightText"},
    {SystemColor(26), "clHotLight"},
    {SystemColor(11), "clInactiveBorder"},
    {SystemColor(3), "clInactiveCaption"},
    {SystemColor(19), "clInactiveCaptionText"},
    {SystemColor(24), "clInfoBk"},
    {SystemColor(23), "clInfoText"},
    {SystemColor(4), "clMenu"},
    {SystemColor(30), "clMenuBar"},
    {SystemColor(29), "clMenuHighlight"},
    {SystemColor(7), "clMenuText"},
    {0x1FFFFFFF, "clNone"},
    {SystemColor(0), "clScrollBar"},
    {SystemColor(21), "cl3DDkShadow"},
    {SystemColor(22), "cl3DLight"},
    {SystemColor(5), "clWindow"},
    {SystemColor(6), "clWindowFrame"},
    {SystemColor(8), "clWindowText"},
}};

constexpr TColor kClNone = 0x1FFFFFFF;
constexpr TColor kClDefault = 0x20000000;

// What a system colour paints as, 0xRRGGBB, by index: the classic desktop defaults. Index 25 is
// unused and paints black.
constexpr std::array<uint32_t, 31> kSystemPalette = {
    0xC8C8C8,  // 0 scroll bar
    0x000000,  // 1 desktop background
    0x99B4D1,  // 2 active caption
    0xBFCDDB,  // 3 inactive caption
    0xF0F0F0,  // 4 menu
    0xFFFFFF,  // 5 window
    0x646464,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0x000000,  // 9 caption text
    0xB4B4B4,  // 10 active border
    0xF4F7FC,  // 11 inactive border
    0xABABAB,  // 12 application workspace
    0x0078D7,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xF0F0F0,  // 15 button face
    0xA0A0A0,  // 16 button shadow
    0x6D6D6D,  // 17 grey text
    0x000000,  // 18 button text
    0x000000,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x696969,  // 21 3-D dark shadow
    0xE3E3E3,  // 22 3-D light
    0x000000,  // 23 tooltip text
    0xFFFFE1,  // 24 tooltip background
    0x000000,  // 25 unused
    0x0066CC,  // 26 hot-tracked item
    0xB9D1EA,  // 27 active caption gradient
    0xD7E4F2,  // 28 inactive caption gradient
    0x3399FF,  // 29 highlighted menu item
    0xF0F0F0,  // 30 menu bar
};

}  // namespace

int32_t StrToInt(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }

  if (i >= n) ThrowInvalidInteger(text);  // no digits at all

  // Decimal must fit the signed range; hexadecimal may use all 32 bits, so "$FFFFFFFF" is -1 and
  // every colour's "$" form reads back.
  uint64_t magnitude = 0;
  const uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  for (; i < n; ++i) {
    int digit =
        hex ? HexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) ThrowInvalidInteger(text);
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (magnitude > limit) ThrowInvalidInteger(text);
  }

  auto bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

TColor StringToColor(std::string_view text) {
  for (const auto& entry : kColorNames)
    if (SameTextIgnoringCase(entry.name, text)) return entry.value;
  return StrToInt(text);
}

std::string ColorToString(TColor color) {
  for (const auto& entry : kColorNames)
    if (entry.value == color) return std::string(entry.name);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "$%08X", static_cast<uint32_t>(color));
  return buffer;
}

uint32_t ColorToRgb(TColor color) {
  if (color == kClNone || color == kClDefault) return 0;
  auto bits = static_cast<uint32_t>(color);
  if (color < 0) {
    // A system colour: its index is the low byte.
    uint32_t index = bits & 0xFF;
    return index < kSystemPalette.size() ? kSystemPalette[index] : 0;
  }
  uint32_t red = bits & 0xFF, green = (bits >> 8) & 0xFF, blue = (bits >> 16) & 0xFF;
  return (red << 16) | (green << 8) | blue;
}

TColor RgbToColor(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<TColor>(uint32_t{red} | (uint32_t{green} << 8) | (uint32_t{blue} << 16));
}

std::vector<std::string> ParseListText(std::string_view text) {
  // The text ends at a NUL byte, as the C string it used to be.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);

  std::vector<std::string> items;
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < n && IsAsciiSpaceOrControl(text[i])) ++i;
  };

  skip_blanks();
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {  // a doubled quote stands for one
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        item += text[i++];
      }
      // Without a closing quote the last character of the rest is taken for it.
      if (!closed && !item.empty()) item.resize(LastCharacterStart(item));
    } else {
      std::size_t start = i;
      while (i < n && text[i] != ',' && !IsAsciiSpaceOrControl(text[i])) ++i;
      item.assign(text.substr(start, i - start));
    }
    items.push_back(std::move(item));

    skip_blanks();
    if (i < n && text[i] == ',') {
      if (i + 1 == n) items.emplace_back();
      ++i;
      skip_blanks();
    }
  }
  return items;
}

}  // namespace cobalune
