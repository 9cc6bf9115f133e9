/*
 * Table-driven tests for the two functions that deal with terminal control characters. The first
 * test feeds raw text to EscapeControls and compares the whole result; the second checks the
 * position, length, code and stray-byte flag that FindTerminalControl reports. Both tables draw
 * the same line: newline, tab and printable text pass, while other control characters count,
 * whether encoded in UTF-8 or standing as lone bytes.
 */
#include "plugin-runtime/errors/controls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dral::errors {
namespace {

using namespace std::string_literals;

TEST(EscapeControlsTest, EscapesControlsAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  const Case cases[] = {
      {"plain text", "unknown flag: --bogus", "unknown flag: --bogus"},
      {"line break, tab and backslash kept", "a\n\tb\\x1b \"q\"", "a\n\tb\\x1b \"q\""},
      {"window title and clear screen", "--\x1b]0;PWNED\a\x1b[2Jzz", R"(--\x1b]0;PWNED\a\x1b[2Jzz)"},
      {"named escapes", "\r\b\f\v", R"(\r\b\f\v)"},
      {"NUL and unit separator", "a\0b\x1f"s, R"(a\x00b\x1f)"},
      {"DEL", "a\x7f b", R"(a\x7f b)"},
      {"C1 characters in UTF-8",
       "\xC2\x9B"
       "2J \xC2\x85 \xC2\x80",
       R"(\u009b2J \u0085 \u0080)"},
      {"C1 bytes alone",
       "\x9b"
       "2J\x80",
       R"(\x9b2J\x80)"},
      {"other invalid bytes kept", "\xff\xfe\xC0\xAF", "\xff\xfe\xC0\xAF"},
      {"printable UTF-8 kept", "h\xC3\xA9llo \xC2\xA0 \xE2\x80\xA8 \xF0\x9F\x98\x80",
       "h\xC3\xA9llo \xC2\xA0 \xE2\x80\xA8 \xF0\x9F\x98\x80"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.want) << c.name;
}

// The one rule for what a terminal acts on, which the JSON view shares.
TEST(FindTerminalControlTest, FindsTheFirstControlFromACharacterStart) {
  struct Case {
    const char* name;
    std::string text;
    size_t from;
    std::optional<TerminalControl> want;
  };
  // Positions count from the start of the text, not from the search start: searching "\x01 a \x02"
  // from 1 skips the first control and reports 4. In E2 80 9B the last byte is a continuation
  // byte, so it must not be taken for a C1 control.
  const Case cases[] = {
      {"none", "plain \n\t text", 0, std::nullopt},
      {"escape", "ab\x1b[2J", 0, TerminalControl{.at = 2, .length = 1, .code = 0x1b}},
      {"NUL", "a\0"s, 0, TerminalControl{.at = 1, .length = 1, .code = 0}},
      {"DEL", "x\x7f", 0, TerminalControl{.at = 1, .length = 1, .code = 0x7f}},
      {"C1 in UTF-8",
       "\xC3\xA9\xC2\x9B"
       "2J",
       0, TerminalControl{.at = 2, .length = 2, .code = 0x9b}},
      {"C1 byte alone", "a\x85", 0, TerminalControl{.at = 1, .length = 1, .code = 0x85, .stray_byte = true}},
      {"a character ending in 0x9B", "\xE2\x80\x9B \xC2\xA0", 0, std::nullopt},
      {"other invalid bytes", "\xff\xC0\xAF", 0, std::nullopt},
      {"from a later position", "\x01 a \x02", 1, TerminalControl{.at = 4, .length = 1, .code = 0x02}},
      {"from the end", "\x01", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = FindTerminalControl(c.text, c.from);
    // The fields below are read through both optionals, so a mismatch has to end the test here;
    // dereferencing an empty one is undefined.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->at, c.want->at) << c.name;
    EXPECT_EQ(got->length, c.want->length) << c.name;
    EXPECT_EQ(got->code, c.want->code) << c.name;
    EXPECT_EQ(got->stray_byte, c.want->stray_byte) << c.name;
  }
}

}  // namespace
}  // namespace dral::errors
