// The colour text form: reading any text gives a colour or the integer conversion error, letter
// case never matters, and every 32-bit colour written reads back as itself.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "Errors.h"
#include "FuzzCheck.h"
#include "TextForms.h"

namespace {

using cobalune::fuzz::AsText;

std::optional<cobalune::TColor> Read(std::string_view text) {
  try {
    return cobalune::StringToColor(text);
  } catch (const cobalune::EConvertError& error) {
    // what() is a C string: a NUL in the text ends the message there.
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    FUZZ_CHECK(error.what() == message.substr(0, message.find('\0')));
    return std::nullopt;
  }
}

std::string WithCase(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

void CheckRoundTrip(cobalune::TColor color) {
  const std::string text = cobalune::ColorToString(color);
  if (text.starts_with("cl")) {
    FUZZ_CHECK(text.size() > 2);
  } else {
    FUZZ_CHECK(text.size() == 9 && text[0] == '$');
    for (size_t i = 1; i < text.size(); ++i) FUZZ_CHECK(IsUpperHex(text[i]));
  }
  FUZZ_CHECK(Read(text) == color);
  FUZZ_CHECK(Read(WithCase(text, false)) == color);
  FUZZ_CHECK(Read(WithCase(text, true)) == color);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first four bytes, as a colour, must survive writing and reading.
  uint32_t bits = 0;
  std::memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
  CheckRoundTrip(static_cast<cobalune::TColor>(bits));

  // The whole input as the text of TitleColor.
  const std::string_view text = AsText(data, size);
  const std::optional<cobalune::TColor> color = Read(text);
  FUZZ_CHECK(Read(WithCase(text, false)) == color);
  FUZZ_CHECK(Read(WithCase(text, true)) == color);
  if (color) {
    CheckRoundTrip(*color);
    // Text that is no colour identifier is an integer.
    bool identifier = text.starts_with("cl") || text.starts_with("Cl") || text.starts_with("cL") ||
                      text.starts_with("CL");
    if (!identifier) FUZZ_CHECK(cobalune::StrToInt(text) == *color);
  }
  cobalune::ColorToRgb(color.value_or(0));
  return 0;
}
