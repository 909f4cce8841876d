// Byte encodings of config.ini: the launcher keeps its text as UTF-8; a file carried over from the
// Windows build is in code page 936, which GB18030 covers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cobalune {

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// GB18030 text as UTF-8. A byte sequence GB18030 does not define becomes U+FFFD, so any input
// converts.
std::string Gb18030ToUtf8(std::string_view text);

// The longest prefix of UTF-8 text that is at most max_bytes long and does not split a
// character.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t max_bytes);

}  // namespace cobalune
