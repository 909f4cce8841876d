// Letter case as the configuration and the URL rules see it: ASCII letters fold, every other
// byte (multibyte text included) compares as it is.
#pragma once

#include <string_view>

namespace cobalune {

constexpr char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

constexpr bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

}  // namespace cobalune
