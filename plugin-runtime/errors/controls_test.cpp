#include "plugin-runtime/errors/controls.h"

#include <gtest/gtest.h>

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
      {"DEL kept", "a\x7f", "a\x7f"},
      {"C1 characters in UTF-8", "\xC2\x9B" "2J \xC2\x85 \xC2\x80", R"(\u009b2J \u0085 \u0080)"},
      {"C1 bytes alone", "\x9b" "2J\x80", R"(\x9b2J\x80)"},
      {"other invalid bytes kept", "\xff\xfe\xC0\xAF", "\xff\xfe\xC0\xAF"},
      {"printable UTF-8 kept", "h\xC3\xA9llo \xC2\xA0 \xE2\x80\xA8 \xF0\x9F\x98\x80",
       "h\xC3\xA9llo \xC2\xA0 \xE2\x80\xA8 \xF0\x9F\x98\x80"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace dral::errors
