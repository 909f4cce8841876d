// UTF-8 checks and the GB18030 reading of files carried over from the Windows build.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Encoding.h"

namespace cobalune {
namespace {

// Checks three text helpers with tables of byte strings: judging UTF-8, converting GB18030 to
// UTF-8, and cutting UTF-8 at a byte limit. Each table row becomes one test through a
// parameterized fixture. The decoding tests also pass their output to the UTF-8 judge, so a fault
// in the judge can show up there as well.
struct Utf8Case {
  std::string text;
  bool valid;
};

// Names the case by its bytes in hexadecimal, so a failure says which text it was.
void PrintTo(const Utf8Case& c, std::ostream* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out << '"';
  // The bytes are read as unsigned char because a negative char, such as 0xe6 where char is
  // signed, would index before the start of kHex.
  for (unsigned char byte : c.text) *out << kHex[byte >> 4] << kHex[byte & 0xF];
  *out << "\" " << (c.valid ? "valid" : "invalid");
}

class Utf8Validity : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, Judges) {
  EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid);
}

// The rows sit on the edges of the encoding: c2 80 is the smallest two-byte character, while c0 af
// spells U+002F in more bytes than it needs. The last row has a valid lead byte followed by 41,
// which cannot continue a character.
INSTANTIATE_TEST_SUITE_P(
    Values, Utf8Validity,
    testing::Values(Utf8Case{"", true}, Utf8Case{"plain ASCII\r\n", true},
                    Utf8Case{std::string("a\0b", 3), true},
                    Utf8Case{"\xe6\xa0\x87\xe9\xa2\x98", true},  // 标题
                    Utf8Case{"\xc2\x80", true}, Utf8Case{"\xf0\x9f\x98\x80", true},
                    Utf8Case{"\xf4\x8f\xbf\xbf", true},                    // U+10FFFF
                    Utf8Case{"\xb1\xea\xcc\xe2", false},                   // 标题 in GB18030
                    Utf8Case{"\xe6\xa0", false},                           // cut short
                    Utf8Case{"\x80", false}, Utf8Case{"\xc0\xaf", false},  // overlong
                    Utf8Case{"\xe0\x80\xaf", false}, Utf8Case{"\xf0\x80\x80\xaf", false},
                    Utf8Case{"\xed\xa0\x80", false},      // surrogate
                    Utf8Case{"\xf4\x90\x80\x80", false},  // past U+10FFFF
                    Utf8Case{"\xf5\x80\x80\x80", false}, Utf8Case{"\xff", false},
                    Utf8Case{"\xe6\x41\x87", false}));

struct DecodeCase {
  std::string gb18030;
  std::string utf8;
};

class Gb18030Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Gb18030Decoding, GivesUtf8) {
  const std::string decoded = Gb18030ToUtf8(GetParam().gb18030);
  EXPECT_EQ(decoded, GetParam().utf8);
  // Holds for malformed input too, since the replacement character is itself valid UTF-8.
  EXPECT_TRUE(IsValidUtf8(decoded));
}

// In the 81 0a row only the lead byte is replaced. If the newline were swallowed with it, k=v
// would no longer start its own line.
INSTANTIATE_TEST_SUITE_P(
    Values, Gb18030Decoding,
    testing::Values(DecodeCase{"", ""}, DecodeCase{"Title=x\r\n", "Title=x\r\n"},
                    DecodeCase{"\xb1\xea\xcc\xe2", "\xe6\xa0\x87\xe9\xa2\x98"},
                    DecodeCase{"[Custom]\nTitle=\xb1\xea\xcc\xe2\n",
                               "[Custom]\nTitle=\xe6\xa0\x87\xe9\xa2\x98\n"},
                    DecodeCase{"\x81\x30\x81\x30", "\xc2\x80"},  // a four-byte sequence
                    DecodeCase{std::string("a\0b", 3), std::string("a\0b", 3)},
                    // Undefined or cut-off bytes become U+FFFD; what follows survives.
                    DecodeCase{"\xff"
                               "a",
                               "\xef\xbf\xbd"
                               "a"},
                    DecodeCase{"a\xb1", "a\xef\xbf\xbd"},
                    DecodeCase{"\x81\nk=v", "\xef\xbf\xbd\nk=v"}));

// The input is 100,000 bytes in groups of five: two two-byte characters and a newline. A chunk
// edge one or three bytes past a multiple of five cuts a character in half, so the halves must be
// joined across chunks.
TEST(Gb18030Decoding, HandlesTextLongerThanOneChunk) {
  std::string gb, utf8;
  for (int i = 0; i < 20000; ++i) {
    gb += "\xb1\xea\xcc\xe2\n";
    utf8 += "\xe6\xa0\x87\xe9\xa2\x98\n";
  }
  EXPECT_EQ(Gb18030ToUtf8(gb), utf8);
}

struct PrefixCase {
  std::string text;
  std::size_t max;
  std::size_t length;
};

class Utf8Prefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(Utf8Prefix, NeverSplitsACharacter) {
  EXPECT_EQ(Utf8PrefixLength(GetParam().text, GetParam().max), GetParam().length);
}

// Limits and lengths are in bytes. For two three-byte characters, a limit of 5 gives 3 and a limit
// of 2 gives 0. In the last row the four-byte character would end at 5, past the limit of 4, so
// only the "a" fits.
INSTANTIATE_TEST_SUITE_P(Values, Utf8Prefix,
                         testing::Values(PrefixCase{"", 5, 0}, PrefixCase{"abc", 5, 3},
                                         PrefixCase{"abc", 3, 3}, PrefixCase{"abcd", 3, 3},
                                         PrefixCase{"\xe6\xa0\x87\xe9\xa2\x98", 6, 6},
                                         PrefixCase{"\xe6\xa0\x87\xe9\xa2\x98", 5, 3},
                                         PrefixCase{"\xe6\xa0\x87\xe9\xa2\x98", 4, 3},
                                         PrefixCase{"\xe6\xa0\x87\xe9\xa2\x98", 3, 3},
                                         PrefixCase{"\xe6\xa0\x87\xe9\xa2\x98", 2, 0},
                                         PrefixCase{"a\xf0\x9f\x98\x80", 4, 1}));

}  // namespace
}  // namespace cobalune
