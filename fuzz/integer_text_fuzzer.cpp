// The integer text form: StrToInt against a plain re-reading of its rules, and every value it
// gives reads back from its decimal and "$" forms.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "Errors.h"
#include "FuzzCheck.h"
#include "TextForms.h"

namespace {

using cobalune::fuzz::AsText;

int Digit(char c, int base) {
  int value = 99;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Blanks, sign, then decimal digits or hex digits after "$", "x", "X", "0x", "0X". Decimal
// must fit a signed 32-bit integer; hexadecimal may use all 32 bits and is negated modulo 2^32.
std::optional<int32_t> Reference(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(i);
  bool negative = false;
  if (rest.starts_with('+') || rest.starts_with('-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  int base = 10;
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (rest.starts_with(prefix)) {
      base = 16;
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : rest) {
    int digit = Digit(c, base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 10) {
    int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

std::optional<int32_t> Parse(std::string_view text) {
  try {
    return cobalune::StrToInt(text);
  } catch (const cobalune::EConvertError& error) {
    // what() is a C string: a NUL in the text ends the message there.
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    FUZZ_CHECK(error.what() == message.substr(0, message.find('\0')));
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const std::optional<int32_t> value = Parse(text);
  FUZZ_CHECK(value == Reference(text));
  if (value) {
    FUZZ_CHECK(cobalune::StrToInt(std::to_string(*value)) == *value);
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%08x", static_cast<uint32_t>(*value));
    FUZZ_CHECK(cobalune::StrToInt(hex) == *value);
  }
  return 0;
}
