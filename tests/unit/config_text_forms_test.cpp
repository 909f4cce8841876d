// The integer, colour and list text forms of config.ini.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Errors.h"
#include "TextForms.h"

namespace cobalune {
namespace {

// The text goes between the quotes unchanged, so blanks stay visible and an empty text gives "''
// is not a valid integer value". The integer and the colour failure tests both compare with this
// message.
std::string InvalidInteger(const std::string& text) {
  return "'" + text + "' is not a valid integer value";
}

// Runs a conversion that must fail and gives its message.
template <typename Conversion>
std::string ConversionMessage(Conversion conversion) {
  try {
    // The converted value is dropped, as only the error counts. An exception of another type is
    // not caught below and fails the test by itself.
    conversion();
  } catch (const EConvertError& error) {
    return error.what();
  }
  // Reached when the conversion returns normally. It can't equal a result of InvalidInteger, which
  // starts with a quote, so a text that converts by mistake fails the comparison.
  return "(no EConvertError)";
}

// ---- Integer text form ----

struct IntegerCase {
  std::string text;
  int32_t value;
};

class StrToIntGood : public testing::TestWithParam<IntegerCase> {};

TEST_P(StrToIntGood, Converts) {
  // The brackets in the failure output make leading blanks visible, as in "[ 7]".
  EXPECT_EQ(StrToInt(GetParam().text), GetParam().value) << "text: [" << GetParam().text << "]";
}

// Decimal texts are checked by value, after leading zeros, so the twenty digits of
// "00000000002147483647" still fit. Hexadecimal digits fill a 32-bit pattern that is then read as
// signed: $FFFFFFFF is -1. A minus sign negates that result with wrap-around, so -$FFFFFFFF is 1
// and -$80000000 stays INT32_MIN.
INSTANTIATE_TEST_SUITE_P(
    Values, StrToIntGood,
    testing::Values(IntegerCase{"0", 0}, IntegerCase{"7", 7}, IntegerCase{"007", 7},
                    IntegerCase{" 7", 7}, IntegerCase{"    42", 42}, IntegerCase{"+7", 7},
                    IntegerCase{"-7", -7}, IntegerCase{"-0", 0}, IntegerCase{" -12", -12},
                    IntegerCase{"2147483647", INT32_MAX}, IntegerCase{"-2147483648", INT32_MIN},
                    IntegerCase{"00000000002147483647", INT32_MAX},
                    // Hexadecimal: every prefix, either letter case, all 32 bits.
                    IntegerCase{"$10", 16}, IntegerCase{"x10", 16}, IntegerCase{"X10", 16},
                    IntegerCase{"0x10", 16}, IntegerCase{"0X10", 16}, IntegerCase{"0x2", 2},
                    IntegerCase{"$ff", 255}, IntegerCase{"$FF", 255}, IntegerCase{"$aBcD", 0xABCD},
                    IntegerCase{"$7FFFFFFF", INT32_MAX}, IntegerCase{"$80000000", INT32_MIN},
                    IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"$0000000000FF", 255},
                    IntegerCase{"-$80000000", INT32_MIN}, IntegerCase{"-$1", -1},
                    IntegerCase{"+$10", 16}, IntegerCase{"-0x10", -16},
                    IntegerCase{"-$FFFFFFFF", 1}, IntegerCase{"  $0040BF59", 0x0040BF59}));

class StrToIntBad : public testing::TestWithParam<std::string> {};

TEST_P(StrToIntBad, FailsNamingTheText) {
  const std::string& text = GetParam();
  // The message must quote the whole text as passed in, with its blanks and sign, and not just the
  // part where reading stopped.
  EXPECT_EQ(ConversionMessage([&] { StrToInt(text); }), InvalidInteger(text));
}

// Blanks are skipped only before the sign or the first digit, so "- 1" and "7 " fail, and a tab is
// not skipped at all. A prefix or a sign needs at least one digit after it. 2147483648 fails
// although $80000000 converts, because a decimal must fit the signed range while a hexadecimal
// number may use all 32 bits; $100000000 would need a 33rd.
INSTANTIATE_TEST_SUITE_P(Values, StrToIntBad,
                         testing::Values("", " ", "two", "x", "$", "0x", "X", "-", "+", "- 1",
                                         "--1", "+-1", "-+1", "$-1", "0x-1", "7 ", " 7 ", "\t7",
                                         "7\n", "1.5", "1e3", "12a", "$G", "$12G", "0b1", "1,000",
                                         "2147483648", "-2147483649", "4294967296", "99999999999",
                                         "$100000000", "-$100000000", "0x1FFFFFFFF",
                                         "\xef\xbc\x91"));

TEST(StrToInt, NulByteIsNoDigit) {
  // The explicit length keeps the NUL in the string. Built from the literal alone, the text would
  // end at the NUL and be a valid "1".
  EXPECT_THROW(StrToInt(std::string("1\0", 2)), EConvertError);
}

TEST(StrToInt, RaisesAConversionErrorClass) {
  try {
    // The x is taken as a hexadecimal prefix and 7 as a digit, so the failure comes from the y.
    StrToInt("x7y");
    // Without this line a call that throws nothing would let the test pass with no check made.
    FAIL() << "no error";
  } catch (const Exception& error) {
    // The error is caught as its base class, so the name has to come from the object that was
    // thrown. The member and the free function must agree on it.
    EXPECT_STREQ(error.ClassName(), "EConvertError");
    EXPECT_STREQ(ErrorClassName(error), "EConvertError");
  }
}

// ---- Colour text form ----

struct NamedColor {
  const char* name;
  // Unsigned, so that values from 0xFF000000 up can stand in the table without a narrowing error.
  // The tests cast to TColor where they need one.
  uint32_t value;
};

// A system colour is an index below a top byte of 0xFF: Sys(15) is 0xFF00000F. The index must stay
// under 0x1000000 or the sum would wrap past 32 bits.
constexpr uint32_t Sys(uint32_t index) {
  return 0xFF000000u + index;
}

// Every identifier with its value, in table order.
const std::vector<NamedColor> kNamedColors = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clActiveBorder", Sys(10)},
    {"clActiveCaption", Sys(2)},
    {"clAppWorkSpace", Sys(12)},
    {"clBackground", Sys(1)},
    {"clBtnFace", Sys(15)},
    {"clBtnHighlight", Sys(20)},
    {"clBtnShadow", Sys(16)},
    {"clBtnText", Sys(18)},
    {"clCaptionText", Sys(9)},
    {"clDefault", 0x20000000},
    {"clGradientActiveCaption", Sys(27)},
    {"clGradientInactiveCaption", Sys(28)},
    {"clGrayText", Sys(17)},
    {"clHighlight", Sys(13)},
    {"clHighlightText", Sys(14)},
    {"clHotLight", Sys(26)},
    {"clInactiveBorder", Sys(11)},
    {"clInactiveCaption", Sys(3)},
    {"clInactiveCaptionText", Sys(19)},
    {"clInfoBk", Sys(24)},
    {"clInfoText", Sys(23)},
    {"clMenu", Sys(4)},
    {"clMenuBar", Sys(30)},
    {"clMenuHighlight", Sys(29)},
    {"clMenuText", Sys(7)},
    {"clNone", 0x1FFFFFFF},
    {"clScrollBar", Sys(0)},
    {"cl3DDkShadow", Sys(21)},
    {"cl3DLight", Sys(22)},
    {"clWindow", Sys(5)},
    {"clWindowFrame", Sys(6)},
    {"clWindowText", Sys(8)},
};

// Works on its own copy and moves only ASCII letters, whatever the locale. Digits stay, so
// "cl3DLight" becomes "CL3DLIGHT".
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

TEST(ColorText, HasFiftyTwoIdentifiers) {
  // The tests that loop over the table check only what is in it, so a lost entry would go
  // unnoticed without this count.
  EXPECT_EQ(kNamedColors.size(), 52u);
}

TEST(ColorText, EveryIdentifierReadsInAnyLetterCaseAndWritesBack) {
  for (const auto& named : kNamedColors) {
    // Adds the identifier to each failure message of this pass, as the checks themselves print
    // only values.
    SCOPED_TRACE(named.name);
    const auto value = static_cast<TColor>(named.value);
    EXPECT_EQ(StringToColor(named.name), value);
    EXPECT_EQ(StringToColor(Lower(named.name)), value);
    EXPECT_EQ(StringToColor(Upper(named.name)), value);
    // Writing back can give the same identifier only because no two entries share a value. A
    // second name for an existing value would break this check for one of the two. The spelling
    // must be that of the table, even after reading another letter case.
    EXPECT_EQ(ColorToString(value), named.name);
  }
}

struct ColorTextCase {
  std::string text;
  uint32_t value;
  // The form ColorToString gives, which may differ from the text that was read: "255" is written
  // as "clRed".
  std::string written;
};

class ColorTextRoundTrip : public testing::TestWithParam<ColorTextCase> {};

TEST_P(ColorTextRoundTrip, ReadsAndWrites) {
  const auto& c = GetParam();
  const TColor color = StringToColor(c.text);
  EXPECT_EQ(static_cast<uint32_t>(color), c.value) << c.text;
  EXPECT_EQ(ColorToString(color), c.written) << c.text;
  // The written form must lead back to the same value even where it differs from the input:
  // "4243289" is written as "$0040BF59", and both read as 0x0040BF59.
  EXPECT_EQ(StringToColor(ColorToString(color)), color) << c.text;
}

// A value with an identifier is written by name however it was read. Others get a dollar sign and
// eight upper-case digits, so "$000001" comes back as "$00000001". Sys(25) lies between named
// indexes but has no name itself and stays a number. The last case shows that a leading blank is
// accepted before a number.
INSTANTIATE_TEST_SUITE_P(Values, ColorTextRoundTrip,
                         testing::Values(ColorTextCase{"clred", 0x0000FF, "clRed"},
                                         ColorTextCase{"CLRED", 0x0000FF, "clRed"},
                                         ColorTextCase{"$0040BF59", 0x0040BF59, "$0040BF59"},
                                         ColorTextCase{"$0040bf59", 0x0040BF59, "$0040BF59"},
                                         ColorTextCase{"4243289", 0x0040BF59, "$0040BF59"},
                                         ColorTextCase{"255", 0x0000FF, "clRed"},
                                         ColorTextCase{"0", 0, "clBlack"},
                                         ColorTextCase{"$000001", 1, "$00000001"},
                                         ColorTextCase{"-1", 0xFFFFFFFF, "$FFFFFFFF"},
                                         ColorTextCase{"$FF00000F", Sys(15), "clBtnFace"},
                                         ColorTextCase{"$FF000019", Sys(25), "$FF000019"},
                                         ColorTextCase{"$FF000020", Sys(32), "$FF000020"},
                                         ColorTextCase{"$1FFFFFFF", 0x1FFFFFFF, "clNone"},
                                         ColorTextCase{"0x20000000", 0x20000000, "clDefault"},
                                         ColorTextCase{"$01000000", 0x01000000, "$01000000"},
                                         ColorTextCase{" 16777215", 0xFFFFFF, "clWhite"}));

class ColorTextBad : public testing::TestWithParam<std::string> {};

TEST_P(ColorTextBad, FailsWithTheIntegerMessage) {
  const std::string& text = GetParam();
  // A text that matches no identifier is judged as an integer, so a misspelt name gives the
  // integer message with the full text in it.
  EXPECT_EQ(ConversionMessage([&] { StringToColor(text); }), InvalidInteger(text));
}

// An identifier must match as a whole, with its "cl" and without blanks. Thus " clRed" fails,
// although the number " 16777215" is a valid colour text.
INSTANTIATE_TEST_SUITE_P(Values, ColorTextBad,
                         testing::Values("", "clRedd", "clRe", "cl Red", " clRed", "clRed ", "Red",
                                         "red", "#FF0000", "$100000000", "rgb(1,2,3)"));

// ---- Painted colours ----

struct PaintCase {
  // The two fields have opposite byte orders: red is the low byte of color but the high byte of
  // rgb. So 0x0040BF59 paints as 0x59BF40.
  uint32_t color;
  uint32_t rgb;
};

class ColorToRgbCase : public testing::TestWithParam<PaintCase> {};

TEST_P(ColorToRgbCase, Paints) {
  EXPECT_EQ(ColorToRgb(static_cast<TColor>(GetParam().color)), GetParam().rgb)
      << std::hex << GetParam().color;
}

// System colours come from a fixed palette, and an index without an entry paints black. The last
// two values also give 0 instead of having their bytes swapped: a swap of the low three bytes of
// 0x1FFFFFFF would give 0xFFFFFF, which is white.
INSTANTIATE_TEST_SUITE_P(Values, ColorToRgbCase,
                         testing::Values(PaintCase{0x0000FF, 0xFF0000},
                                         PaintCase{0x0040BF59, 0x59BF40},
                                         PaintCase{0xF0CAA6, 0xA6CAF0}, PaintCase{0, 0},
                                         PaintCase{Sys(15), 0xF0F0F0},   // button face
                                         PaintCase{Sys(8), 0x000000},    // window text
                                         PaintCase{Sys(13), 0x0078D7},   // highlight
                                         PaintCase{Sys(14), 0xFFFFFF},   // highlight text
                                         PaintCase{Sys(5), 0xFFFFFF},    // window
                                         PaintCase{Sys(18), 0x000000},   // button text
                                         PaintCase{Sys(24), 0xFFFFE1},   // tooltip background
                                         PaintCase{Sys(17), 0x6D6D6D},   // grey text
                                         PaintCase{Sys(25), 0x000000},   // no such system colour
                                         PaintCase{Sys(200), 0x000000},  // out of range
                                         PaintCase{0x1FFFFFFF, 0}, PaintCase{0x20000000, 0}));

TEST(ColorToRgb, EverySystemIdentifierPaintsAnOpaqueRgbValue) {
  // Only the upper bound is checked: nothing may be left above the low 24 bits. The loop runs over
  // the plain colours as well as the system ones.
  for (const auto& named : kNamedColors)
    EXPECT_LE(ColorToRgb(static_cast<TColor>(named.value)), 0xFFFFFFu) << named.name;
}

TEST(RgbToColor, PutsRedInTheLowByte) {
  EXPECT_EQ(RgbToColor(0xFF, 0, 0), StringToColor("clRed"));
  EXPECT_EQ(RgbToColor(0, 0, 0xFF), StringToColor("clBlue"));
  // Three different bytes show the order: 0x59 stays lowest, 0xBF moves up 8 bits and 0x40 moves
  // up 16.
  EXPECT_EQ(RgbToColor(0x59, 0xBF, 0x40), 0x0040BF59);
  EXPECT_EQ(RgbToColor(0xFF, 0xFF, 0xFF), StringToColor("clWhite"));
  // Black and white read the same in either byte order, so the two middle values do the real work.
  // 0x123456 is passed as 0x12, 0x34 and 0x56, becomes the colour 0x563412 and must return as
  // 0x123456.
  for (uint32_t rgb : {0x000000u, 0x123456u, 0xFEDCBAu, 0xFFFFFFu}) {
    auto color = RgbToColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb));
    EXPECT_EQ(ColorToRgb(color), rgb) << std::hex << rgb;
  }
}

// ---- List text form ----

struct ListCase {
  std::string text;
  std::vector<std::string> items;
};

class ListText : public testing::TestWithParam<ListCase> {};

TEST_P(ListText, Splits) {
  EXPECT_EQ(ParseListText(GetParam().text), GetParam().items)
      << "text: [" << GetParam().text << "]";
}

// Blanks around a comma belong to it, and a run of blanks alone also separates. Two commas enclose
// an empty item. A comma at the very end adds an empty item, but "a, " gives just "a". A quote
// opens a quoted item only at the start of an item, so a"b keeps its quote. Inside quotes a
// doubled quote stands for one, and whatever follows the closing quote starts a new item. The
// character dropped from an unclosed item is a whole UTF-8 one, here three bytes.
INSTANTIATE_TEST_SUITE_P(
    Values, ListText,
    testing::Values(ListCase{"", {}}, ListCase{"   ", {}}, ListCase{"a", {"a"}},
                    ListCase{"a,b", {"a", "b"}}, ListCase{"a, b", {"a", "b"}},
                    ListCase{"a b", {"a", "b"}}, ListCase{"a ,  b", {"a", "b"}},
                    ListCase{"  a,b  ", {"a", "b"}}, ListCase{"a\tb\r\nc", {"a", "b", "c"}},
                    ListCase{"a,,b", {"a", "", "b"}}, ListCase{"a , , b", {"a", "", "b"}},
                    ListCase{"a,", {"a", ""}}, ListCase{"a, ", {"a"}},
                    ListCase{"a,,", {"a", "", ""}}, ListCase{",a", {"", "a"}},
                    ListCase{",", {"", ""}}, ListCase{"a\"b", {"a\"b"}},
                    // Quoted items.
                    ListCase{"\"a b\",c", {"a b", "c"}}, ListCase{"\"a,b\"", {"a,b"}},
                    ListCase{"\"\"", {""}}, ListCase{"\"\",x", {"", "x"}},
                    ListCase{"\"say \"\"hi\"\"\"", {"say \"hi\""}}, ListCase{"\"\"\"\"", {"\""}},
                    ListCase{"\"a\"b", {"a", "b"}}, ListCase{"x \"a b\" y", {"x", "a b", "y"}},
                    // An unclosed quote: the rest of the text less its last character.
                    ListCase{"\"abc", {"ab"}}, ListCase{"x,\"abc def", {"x", "abc de"}},
                    ListCase{"\"a\"\"b", {"a\""}}, ListCase{"\"", {""}}, ListCase{"\"x", {""}},
                    ListCase{"\"\xe6\xa0\x87\xe9\xa2\x98", {"\xe6\xa0\x87"}},
                    // Bytes above 127 never separate.
                    ListCase{"\xe6\xa0\x87\xe9\xa2\x98,b", {"\xe6\xa0\x87\xe9\xa2\x98", "b"}},
                    ListCase{"\xe6\xa0\x87 \xe9\xa2\x98", {"\xe6\xa0\x87", "\xe9\xa2\x98"}},
                    ListCase{"\"\xe9\x80\x9a \xe9\x81\x93\"", {"\xe9\x80\x9a \xe9\x81\x93"}},
                    ListCase{"\xa0\xff\x80", {"\xa0\xff\x80"}},
                    // The text ends at a NUL byte.
                    ListCase{std::string("a\0b", 3), {"a"}},
                    ListCase{"http://www.cobalune.com/ClientLogin.aspx,http://www.cobalune.cn/"
                             "ClientLogin.aspx,http://www.cobalune.net/ClientLogin.aspx",
                             {"http://www.cobalune.com/ClientLogin.aspx",
                              "http://www.cobalune.cn/ClientLogin.aspx",
                              "http://www.cobalune.net/ClientLogin.aspx"}}));

}  // namespace
}  // namespace cobalune
