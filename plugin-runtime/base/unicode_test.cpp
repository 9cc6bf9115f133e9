#include "plugin-runtime/base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace dral::base {
namespace {

TEST(UnicodeCase, MapsEveryScript) {
  struct Case {
    std::string text, lower, upper;
  };
  const Case cases[] = {
      {"Display Name", "display name", "DISPLAY NAME"},
      {"\xC8\x98tat", "\xC8\x99tat", "\xC8\x98TAT"},                 // Ștat (Latin Extended-B)
      {"\xE1\xBB\x86", "\xE1\xBB\x87", "\xE1\xBB\x86"},              // Ệ (Latin Extended Additional)
      {"\xCE\x86", "\xCE\xAC", "\xCE\x86"},                          // Ά (Greek with tonos)
      {"\xC4\xB0", "i", "\xC4\xB0"},                                 // İ: one-to-one lower form
      {"\xD0\x82\xD1\x92", "\xD1\x92\xD1\x92", "\xD0\x82\xD0\x82"},  // Ђђ (Cyrillic)
      {"\xD4\xB1\xD5\xA1", "\xD5\xA1\xD5\xA1", "\xD4\xB1\xD4\xB1"},  // Աա (Armenian)
      {"\xE1\x8E\xA0", "\xEA\xAD\xB0", "\xE1\x8E\xA0"},              // Ꭰ (Cherokee)
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // 𐐀 (Deseret, beyond the BMP)
      {"\xEF\xBC\xA1\xEF\xBD\x81", "\xEF\xBD\x81\xEF\xBD\x81", "\xEF\xBC\xA1\xEF\xBC\xA1"},  // Ａａ (fullwidth)
      {"\xC7\x85", "\xC7\x86", "\xC7\x84"},                                                  // ǅ (title case)
      {"\xC4\xB8", "\xC4\xB8", "\xC4\xB8"},                                                  // ĸ has no upper form
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E"},                                         // ß has no simple upper form
      {"\xE1\xBA\x9E", "\xC3\x9F", "\xE1\xBA\x9E"},  // ẞ lowers to ß
      {"\xE6\x97\xA5\xE6\x9C\xAC 42", "\xE6\x97\xA5\xE6\x9C\xAC 42", "\xE6\x97\xA5\xE6\x9C\xAC 42"},  // no case
      {"A\xFF"
       "b",
       "a\xFF"
       "b",
       "A\xFF"
       "B"},  // a stray byte stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToLower(c.text), c.lower) << c.text;
    EXPECT_EQ(ToUpper(c.text), c.upper) << c.text;
  }
}

TEST(UnicodeWidth, WideFormsOnly) {
  struct Case {
    char32_t rune;
    bool wide;
  };
  const Case cases[] = {
      {U'a', false},         {U'\u00E9', false},  // é
      {U'\u2500', false},                         // box drawing
      {U'\u65E5', true},                          // 日
      {U'\uAC00', true},                          // Hangul syllable
      {U'\uFF21', true},                          // fullwidth A
      {U'\uFF61', false},                         // halfwidth ideographic full stop
      {U'\u3000', true},                          // ideographic space
      {U'\U0001F600', true},                      // emoji
      {U'\U00020000', true},                      // CJK Extension B
      {U'\u302A', false},                         // ideographic tone mark: a combining mark
      {U'\u3099', false},                         // combining voiced sound mark
      {U'\u1160', false},                         // Hangul medial vowel filler
  };
  for (const Case& c : cases) EXPECT_EQ(IsWide(c.rune), c.wide) << std::hex << uint32_t(c.rune);
}

TEST(UnicodePrint, ByGeneralCategory) {
  struct Case {
    char32_t rune;
    bool print;
  };
  const Case cases[] = {
      {U'a', true},           {U' ', true},       {U'~', true},       {U'\u00E9', true},  // letter
      {U'\u0301', true},                                                                  // combining mark
      {U'\u0663', true},                                                                  // Arabic-Indic digit
      {U'\u00AB', true},                                                                  // punctuation
      {U'\u20AC', true},                                                                  // currency symbol
      {U'\U0001F600', true},                                                              // emoji
      {U'\t', false},                                                                     // control
      {U'\u007F', false},     {U'\u0085', false}, {U'\u00A0', false},                     // no-break space: a separator
      {U'\u2028', false},                                                                 // line separator
      {U'\u3000', false},                                                                 // ideographic space
      {U'\u00AD', false},                                                                 // soft hyphen: format
      {U'\u061C', false},                                                                 // Arabic letter mark: format
      {U'\u0600', false},                                                                 // Arabic number sign: format
      {U'\u200E', false},                                                                 // left-to-right mark
      {U'\uFEFF', false},                                                                 // byte order mark
      {U'\U000E0001', false},                                                             // language tag
      {U'\U0001D173', false},  // musical symbol begin beam: format
      {U'\u0378', false},      // unassigned
      {U'\uFFFE', false},      // noncharacter
      {U'\uE000', false},      // private use
      {U'\U0010FFFD', false},  // private use, plane 16
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrint(c.rune), c.print) << std::hex << uint32_t(c.rune);
}

TEST(UnicodeSpace, WhiteSpaceProperty) {
  struct Case {
    char32_t rune;
    bool space;
  };
  const Case cases[] = {
      {U' ', true},       {U'\t', true},     {U'\n', true},      {U'\v', true},
      {U'\f', true},      {U'\r', true},     {U'\u0085', true},  {U'\u00A0', true},
      {U'\u1680', true},  {U'\u2000', true}, {U'\u200A', true},  {U'\u2028', true},
      {U'\u2029', true},  {U'\u202F', true}, {U'\u205F', true},  {U'\u3000', true},
      {U'a', false},      {U'\0', false},    {U'\u001C', false}, {U'\u200B', false},  // zero width space
      {U'\u180E', false},  // Mongolian vowel separator, no longer white space
      {U'\uFEFF', false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSpace(c.rune), c.space) << std::hex << uint32_t(c.rune);
}

TEST(UnicodeSpace, TrimsRunsAtEitherEnd) {
  struct Case {
    std::string text, left, right;
  };
  const Case cases[] = {
      {"", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      {"\t\n\r\v\fx\t\n\r\v\f", "x\t\n\r\v\f", "\t\n\r\v\fx"},
      {"\xC2\xA0x\xC2\x85", "x\xC2\x85", "\xC2\xA0x"},                  // U+00A0, U+0085
      {"\xE3\x80\x80x\xE2\x80\xA8", "x\xE2\x80\xA8", "\xE3\x80\x80x"},  // U+3000, U+2028
      {" \xE2\x80\x8B", "\xE2\x80\x8B", " \xE2\x80\x8B"},               // U+200B is no space
      {"x \xA0", "x \xA0", "x \xA0"},                                   // a stray byte is no space
      {"x\xC2", "x\xC2", "x\xC2"},                                      // nor a truncated sequence
      {"   ", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimLeftSpace(c.text), c.left) << c.text;
    EXPECT_EQ(TrimRightSpace(c.text), c.right) << c.text;
  }
  EXPECT_EQ(SpaceAt("a\xE3\x80\x80", 1), 3u);
  EXPECT_EQ(SpaceAt("a\xE3\x80\x80", 0), 0u);
  EXPECT_EQ(SpaceAt("\xE3\x80", 0), 0u);
}

TEST(DisplayWidth, CountsTerminalColumns) {
  struct {
    std::string text;
    int want;
  } cases[] = {
      {"", 0},
      {"status", 6},
      {"h\xc3\xa9", 2},                 // é: one column
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},  // 日本: two wide characters
      {"\xef\xbc\xa1", 2},              // fullwidth A
      {"\xea\xb0\x80", 2},              // Hangul syllable
      {"\xf0\x9f\x98\x80", 2},          // emoji
      {"\xe2\x94\x80", 1},              // box drawing is narrow
      {"\xe3\x80\xaa", 1},              // U+302A, a combining tone mark: not wide
      {"\xe3\x81\x8b\xe3\x82\x99", 3},  // か + U+3099: only the kana is wide
      {"\xef\xbd\xb1", 1},              // halfwidth katakana
      {"\xe3\x80\x80", 2},              // ideographic space
      {"\x1b[1mbold\x1b[0m", 4},        // SGR sequences count zero
      {"\x1b[38;5;196mred\x1b[K", 3},
      {"\x1b[m", 0},
      {"\x1b[1", 3},    // unfinished: ordinary characters
      {"\x1b[1A", 4},   // not a colour sequence
      {"\xff\xfe", 2},  // stray bytes: one each
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace dral::base
