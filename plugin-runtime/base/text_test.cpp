// ASCII case, error texts and boolean words.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "plugin-runtime/base/ascii.h"
#include "plugin-runtime/base/bool_words.h"
#include "plugin-runtime/base/errno_text.h"

namespace dral::base {
namespace {

// The pairs aim at shortcuts: ignoring bit 0x20 without checking for a letter would make '['
// (0x5B) equal '{' (0x7B). Strings with a zero byte are built with an explicit length, as a plain
// literal would end at "a".
TEST(EqualsIgnoringCase, AsciiLettersOnly) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"DUMB", "dumb", true},
      {"staging", "STAGING", true},
      {"", "", true},
      {"rowid", "rowid_", false},  // lengths differ
      {"true", "tru", false},
      {"@", "`", false},  // 0x40 and 0x60 are no letters
      {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},  // the whole length counts
  };
  // Both orders are tried, so a comparison that runs only over the first text's length is caught:
  // "tru" against "true" would pass as equal.
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(AsciiCase, OnlyTheLettersAToZChangeInEveryLocale) {
  EXPECT_EQ(ToLowerAscii("Example.COM:8080"), "example.com:8080");
  EXPECT_EQ(ToLowerAscii("@[`{"), "@[`{");                            // neighbours of the letters
  // É is C3 89 and é is C3 A9, so lowering bytes blindly could turn one into the other; only the T
  // between them may change.
  EXPECT_EQ(ToLowerAscii("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // É stays, whatever the locale
  EXPECT_EQ(ToLowerAscii(std::string("A\0B", 3)), std::string("a\0b", 3));
  EXPECT_EQ(ToUpperAscii('p'), 'P');
  EXPECT_EQ(ToUpperAscii('{'), '{');
  // 0xE9 is é in Latin-1, which a locale-aware toupper may turn into 0xC9. It is also negative
  // where char is signed.
  EXPECT_EQ(ToUpperAscii('\xE9'), '\xE9');
}

TEST(ErrorText, SystemErrorsAsMessagesShowThem) {
  // SystemErrorText keeps the capital of the C library's message, while ErrnoText starts in lower
  // case.
  EXPECT_EQ(SystemErrorText("open", "/etc/x", ENOENT), "open /etc/x: No such file or directory");
  // An empty path still leaves its space before the colon.
  EXPECT_EQ(SystemErrorText("mkdir", "", ENOTDIR), "mkdir : Not a directory");
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(LowerFirst("Permission denied"), "permission denied");
  EXPECT_EQ(LowerFirst("not a regular file"), "not a regular file");
  EXPECT_EQ(LowerFirst(""), "");
  EXPECT_EQ(LowerFirst("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // not ASCII: unchanged
}

// The dialects share only the three spellings each of true and false. "1" is true as a flag but no
// boolean in YAML, and "yes" is the reverse. nullopt means not a boolean word, which callers can
// tell from false.
TEST(BoolWords, EachDialectReadsItsOwnWords) {
  struct Case {
    std::string text;
    std::optional<bool> flag, yaml;
  };
  // The last row holds two characters, 't' and a zero byte: a parser that stopped at the zero
  // would take it for the flag word "t".
  const Case cases[] = {
      {"true", true, true},
      {"True", true, true},
      {"TRUE", true, true},
      {"false", false, false},
      {"False", false, false},
      {"FALSE", false, false},
      {"1", true, std::nullopt},
      {"t", true, std::nullopt},
      {"T", true, std::nullopt},
      {"0", false, std::nullopt},
      {"f", false, std::nullopt},
      {"F", false, std::nullopt},
      {"yes", std::nullopt, true},
      {"Yes", std::nullopt, true},
      {"YES", std::nullopt, true},
      {"on", std::nullopt, true},
      {"On", std::nullopt, true},
      {"ON", std::nullopt, true},
      {"no", std::nullopt, false},
      {"No", std::nullopt, false},
      {"NO", std::nullopt, false},
      {"off", std::nullopt, false},
      {"Off", std::nullopt, false},
      {"OFF", std::nullopt, false},
      // Matched exactly: no other case mix, no white space, no prefix.
      {"tRUE", std::nullopt, std::nullopt},
      {"yEs", std::nullopt, std::nullopt},
      {" true", std::nullopt, std::nullopt},
      {"true ", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"2", std::nullopt, std::nullopt},
      {"y", std::nullopt, std::nullopt},
      {"n", std::nullopt, std::nullopt},
      {std::string("t\0", 2), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make the white space in " true" and "true " visible in a failure message.
    EXPECT_EQ(ParseBoolWord(c.text, BoolWords::kFlag), c.flag) << '"' << c.text << '"';
    EXPECT_EQ(ParseBoolWord(c.text, BoolWords::kYaml), c.yaml) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace dral::base
