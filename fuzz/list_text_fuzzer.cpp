// The list text form of ChannelUrls: ParseListText against a plain re-reading of its rules, for
// text as config.ini delivers it (UTF-8, cut at a NUL), and no crash on any bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Encoding.h"
#include "FuzzCheck.h"
#include "TextForms.h"

namespace {

using cobalune::fuzz::AsText;

bool Separates(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// The text less its last UTF-8 character.
std::string WithoutLastCharacter(std::string text) {
  if (text.empty()) return text;
  size_t cut = text.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

std::vector<std::string> Reference(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> items;
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && Separates(text[i])) ++i;
  };
  skip();
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      bool closed = false;
      for (++i; i < text.size() && !closed; ++i) {
        if (text[i] != '"') {
          item += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          item += '"';
          ++i;
        } else {
          closed = true;
        }
      }
      if (!closed) item = WithoutLastCharacter(item);
    } else {
      while (i < text.size() && text[i] != ',' && !Separates(text[i])) item += text[i++];
    }
    items.push_back(item);
    skip();
    if (i < text.size() && text[i] == ',') {
      bool last = i + 1 == text.size();
      ++i;
      skip();
      if (last) items.emplace_back();
    }
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const std::vector<std::string> items = cobalune::ParseListText(text);

  size_t total = 0;
  for (const auto& item : items) {
    FUZZ_CHECK(item.find('\0') == std::string::npos);
    total += item.size();
  }
  FUZZ_CHECK(total <= size);
  FUZZ_CHECK(items.size() <= size + 1);

  if (cobalune::IsValidUtf8(text)) {
    FUZZ_CHECK(items == Reference(text));
    // Items of valid text are valid text: a multibyte character is never split.
    for (const auto& item : items) FUZZ_CHECK(cobalune::IsValidUtf8(item));
  }
  return 0;
}
