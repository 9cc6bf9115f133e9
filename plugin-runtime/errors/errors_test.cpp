/*
 * Tests the error values, the helpers that make them and the quoting of text. Wrap, New and
 * SystemError are checked through functions returning Status or Result, which also exercises the
 * implicit conversion from Error. The tables then pin the kind for a range of error numbers, the
 * joining of messages, the escaping of paths and the form Quote gives to different classes of
 * character.
 */
#include "plugin-runtime/errors/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace dral::errors {
namespace {

// The returned Error converts to a failed Status, which the next test then unwraps and wraps
// again.
Status Fails() { return New("plugin name cannot be empty"); }

TEST(ErrorsTest, WrapReadsMessageColonCause) {
  Status inner = Fails();
  ASSERT_FALSE(inner);
  Status outer = Wrap(inner.error(), "invalid PluginDescriptor specified");
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error().message(), "invalid PluginDescriptor specified: plugin name cannot be empty");
}

// Every helper's Error is returned as it is where a Result or a Status is.
Result<int> Parse(int which) {
  switch (which) {
    case 0:
      return New("empty");
    case 1:
      return Wrap(Error("gone", Kind::kNotFound), "failed to parse");
    case 2:
      return SystemError("open", "/x", EACCES);
    default:
      // A plain int converts to a successful Result, so Parse(7) holds 7 and can be compared with
      // it directly.
      return which;
  }
}

TEST(ErrorsTest, HelpersReturnOneTypeThatCarriesItsKind) {
  struct Case {
    int which;
    std::string message;
    Kind kind;
  };
  // Row 1 shows the kind travelling: the cause is kNotFound, Wrap is given no kind, and the result
  // is still kNotFound. Row 0 gets kOther, the default of New.
  const Case cases[] = {
      {0, "empty", Kind::kOther},
      {1, "failed to parse: gone", Kind::kNotFound},  // the cause's kind
      {2, "open /x: Permission denied", Kind::kPermission},
  };
  for (const Case& c : cases) {
    Result<int> parsed = Parse(c.which);
    // Calling error() on a Result that holds a value is undefined, so the test stops here if one
    // unexpectedly succeeded.
    ASSERT_FALSE(parsed.has_value()) << c.which;
    EXPECT_EQ(parsed.error().message(), c.message);
    EXPECT_EQ(parsed.error().kind(), c.kind) << c.message;
  }
  EXPECT_EQ(Parse(7), 7);
  Status status = New("too big", Kind::kTooLarge);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error("too big", Kind::kTooLarge));
  // Equality covers the kind as well as the message: the same text with the default kOther is a
  // different error.
  EXPECT_NE(status.error(), Error("too big"));
}

TEST(ErrorsTest, SystemErrorKindsFollowTheErrno) {
  // EIO stands for the numbers KindOfErrno does not list, which fall to kOther.
  const std::pair<int, Kind> cases[] = {
      {ENOENT, Kind::kNotFound},   {ENOTDIR, Kind::kNotFound},  {EEXIST, Kind::kExists},
      {EACCES, Kind::kPermission}, {EPERM, Kind::kPermission},  {EROFS, Kind::kPermission},
      {EFBIG, Kind::kTooLarge},    {ETIMEDOUT, Kind::kTimeout}, {ECANCELED, Kind::kCancelled},
      {EINVAL, Kind::kInvalid},    {EBUSY, Kind::kUnavailable}, {EIO, Kind::kOther},
  };
  for (const auto& [err, kind] : cases) EXPECT_EQ(SystemError("open", "/x", err).kind(), kind) << err;
}

TEST(ErrorsTest, JoinUsesSemicolonSpace) {
  EXPECT_EQ(Join({}), "");
  EXPECT_EQ(Join({"a"}), "a");
  EXPECT_EQ(Join({"a", "b", "c"}), "a; b; c");
}

TEST(ErrorsTest, SystemErrorEscapesThePath) {
  // A space is no control character, so it stays, and the path gets no quotes around it.
  EXPECT_EQ(SystemError("open", "/tmp/a b", ENOENT).message(), "open /tmp/a b: No such file or directory");
  // ESC has no named escape and becomes \x1b, while BEL becomes \a; the printable characters
  // between them are untouched.
  EXPECT_EQ(SystemError("stat", "/tmp/\x1b]0;x\a", EACCES).message(), "stat /tmp/\\x1b]0;x\\a: Permission denied");
}

TEST(ErrorsTest, QuoteEscapes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"telemetry", R"("telemetry")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\a\b\f\v", R"("\n\t\r\a\b\f\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"h\xC3\xA9llo \xE6\x97\xA5", "\"h\xC3\xA9llo \xE6\x97\xA5\""},  // printable UTF-8 kept
      {"\xff", R"("\xff")"},                                           // invalid byte
      {"\xC0\xAF", R"("\xc0\xaf")"},                                   // overlong form
      {"\xC2\x85", R"("\u0085")"},                                     // C1 control
      {"\xE2\x80\xA8", R"("\u2028")"},                                 // line separator
      {"\xC2\xA0", R"("\u00a0")"},                                     // no-break space
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},                    // emoji kept
      {"\xF3\xB0\x80\x80", R"("\U000f0000")"},                         // private use plane
      {"a\xD8\x9C"
       "b",
       R"("a\u061cb")"},                        // Arabic letter mark (bidi): format
      {"\xD8\x80", R"("\u0600")"},              // Arabic number sign: format
      {"\xE2\x80\xAE", R"("\u202e")"},          // right-to-left override
      {"\xCD\xB8", R"("\u0378")"},              // unassigned
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // language tag: format
      {"\xF0\x9D\x85\xB3", R"("\U0001d173")"},  // musical begin beam: format
      {"\xEF\xBF\xBE", R"("\ufffe")"},          // noncharacter
      {"\xE3\x80\x80", R"("\u3000")"},          // ideographic space: a separator
      {"\xC8\x98"
       "e\xCC\x81 \xD9\xA3 \xE2\x82\xAC",
       "\"\xC8\x98"
       "e\xCC\x81 \xD9\xA3 \xE2\x82\xAC\""},  // letter, mark, digit, symbol
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace dral::errors
