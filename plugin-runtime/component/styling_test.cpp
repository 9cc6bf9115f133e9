/*
 * Tests whether text gets styled and how it is padded and trimmed. The decision is tried at three
 * depths: the pure function with chosen inputs, IsTTYEnabled with this process's real environment
 * and standard output, and a fresh child process for the choice fixed at start-up. The child is
 * needed because this process's own colouriser is settled before a test can run. Pty supplies a
 * descriptor that counts as a terminal, so results do not depend on where the tests are started.
 */
#include "plugin-runtime/component/styling.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/base/testing/scratch.h"

#include "plugin-runtime/component/internal/styling_decision.h"

namespace dral::component {
namespace {

// --- The decision -----------------------------------------------------------

struct DecisionCase {
  const char* name;
  // In these three fields null means unset and "" means set to nothing. Both reach the decision as
  // an empty view and so give the same result.
  const char* dral_no_color;
  const char* no_color;
  const char* term;
  bool terminal;
  bool want;
};

TEST(StylingDecision, FollowsEnvironmentThenTerminal) {
  // Each variable is tested for being non-empty, not for its value, which is why "0" still turns
  // colour off. TERM is compared as a whole word without regard to case, so "dumber" passes.
  const DecisionCase cases[] = {
      {"terminal, nothing set", nullptr, nullptr, nullptr, true, true},
      {"pipe, nothing set", nullptr, nullptr, nullptr, false, false},
      {"xterm on a terminal", nullptr, nullptr, "xterm-256color", true, true},
      {"DRAL_CLI_NO_COLOR set", "1", nullptr, "xterm", true, false},
      {"DRAL_CLI_NO_COLOR empty", "", nullptr, "xterm", true, true},
      {"NO_COLOR set", nullptr, "yes", "xterm", true, false},
      {"NO_COLOR empty", nullptr, "", "xterm", true, true},
      {"NO_COLOR any value, even 0", nullptr, "0", nullptr, true, false},
      {"TERM dumb", nullptr, nullptr, "dumb", true, false},
      {"TERM Dumb", nullptr, nullptr, "Dumb", true, false},
      {"TERM DUMB", nullptr, nullptr, "DUMB", true, false},
      {"TERM dumber is not dumb", nullptr, nullptr, "dumber", true, true},
      {"TERM empty", nullptr, nullptr, "", true, true},
  };
  // Unset variables read as empty (base::GetEnvOrEmpty).
  const auto text = [](const char* value) { return value ? std::string_view(value) : std::string_view(); };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::WantsStyling(text(c.dral_no_color), text(c.no_color), text(c.term), c.terminal), c.want)
        << c.name;
  }
}

// A pseudo-terminal: `slave` is a descriptor for which isatty() is true.
class Pty {
 public:
  // A constructor cannot use the ASSERT macros, so a failed step just leaves slave_ at -1; tests
  // must check slave() before using it. O_NOCTTY keeps the terminal from becoming the test
  // process's controlling one.
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    // The master stays open as long as the object lives, since closing it hangs up the slave side.
    if (master_ >= 0) close(master_);
  }
  // A copy would close the same two descriptors a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
};

using base::testing::ScopedEnv;

// Points standard output at a descriptor for the life of the object.
class ScopedStdout {
 public:
  // The old descriptor is duplicated first, then buffered text is flushed to it, and only then is
  // standard output switched. The given fd stays the caller's to close.
  explicit ScopedStdout(int fd) : saved_(dup(STDOUT_FILENO)) {
    fflush(stdout);
    dup2(fd, STDOUT_FILENO);
  }
  ~ScopedStdout() {
    // Text printed during the scope must leave the buffer before the switch back, or it would come
    // out on the restored output.
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(IsTTYEnabled, TestsStandardOutputAndReadsEnvironmentAfresh) {
  Pty pty;
  ASSERT_GE(pty.slave(), 0);
  int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  // All three variables are pinned because the environment the tests run in may set them.
  ScopedEnv a("DRAL_CLI_NO_COLOR", nullptr), b("NO_COLOR", nullptr), t("TERM", "xterm");
  {
    ScopedStdout out(pty.slave());
    bool on_terminal = IsTTYEnabled();
    bool off_with_no_color;
    {
      // Lives only for this inner block, so the next call sees NO_COLOR as it was before; a cached
      // answer would fail one of the checks.
      ScopedEnv n("NO_COLOR", "1");
      off_with_no_color = !IsTTYEnabled();
    }
    bool back_on = IsTTYEnabled();
    EXPECT_TRUE(on_terminal);
    EXPECT_TRUE(off_with_no_color);
    EXPECT_TRUE(back_on);
  }
  {
    ScopedStdout out(null_fd);
    // The environment still allows styling here, so the false can come only from standard output
    // not being a terminal.
    EXPECT_FALSE(IsTTYEnabled());
  }
  close(null_fd);
}

// --- The colourisers --------------------------------------------------------

TEST(Colorizer, StylingWrapsInSgrCodesAndResets) {
  const Colorizer styling(true);
  EXPECT_EQ(styling.Bold("Usage:"), "\x1b[1mUsage:\x1b[0m");
  EXPECT_EQ(styling.Underline("Flags"), "\x1b[4mFlags\x1b[0m");
  // Empty text is not special: both codes are still written.
  EXPECT_EQ(styling.Bold(""), "\x1b[1m\x1b[0m");
  const Colorizer plain(false);
  EXPECT_EQ(plain.Bold("Usage:"), "Usage:");
  EXPECT_EQ(plain.Underline("Flags"), "Flags");
}

// --- The start-up decision, seen from a fresh process -------------------------
//
// The test binary starts itself again with a chosen environment and chosen
// standard streams; the probe below then reports what Bold and Underline gave,
// after it has switched colour off in its own environment (which must no
// longer matter).

TEST(StylingProbe, Report) {
  const char* report = std::getenv("STYLING_PROBE_REPORT");
  // In an ordinary run of the whole binary the variable is missing and the probe skips itself.
  if (report == nullptr) GTEST_SKIP() << "only run as a child of StartupDecision";
  base::testing::ScopedEnv colour_off;
  colour_off.Set("NO_COLOR", "1");
  colour_off.Set("TERM", "dumb");
  // The result goes to a file because standard output is itself under test. The last field prints
  // the flag as 1 or 0, and the temporary stream is closed at the end of the statement, before the
  // process exits.
  std::ofstream(report) << Bold("Usage:") << "|" << Underline("x") << "|" << NewColorizer().Styling();
}

// Runs the probe in a child with the given streams and exactly the given variables plus the report
// path; nothing is inherited from this process's environment. Returns the report, or "probe
// failed", which matches neither expected text.
std::string RunProbe(int stdout_fd, int stderr_fd, const std::vector<std::string>& env) {
  const base::testing::ScratchDir dir;
  const std::string report = dir.path() + "/report";

  std::vector<std::string> env_text = env;
  env_text.push_back(std::string("STYLING_PROBE_REPORT=") + report);
  std::vector<char*> envp;
  // Pointers are taken only once env_text is complete, since a later push_back could move the
  // strings. The list must end with a null pointer for execve.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The link names the running binary, and the filter keeps the child from running StartupDecision
  // and starting children of its own.
  std::string self = "/proc/self/exe", filter = "--gtest_filter=StylingProbe.Report";
  char* argv[] = {self.data(), filter.data(), nullptr};

  pid_t pid = fork();
  if (pid == 0) {
    dup2(stdout_fd, STDOUT_FILENO);
    dup2(stderr_fd, STDERR_FILENO);
    execve(argv[0], argv, envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and the stdio buffers copied
    // from the parent, and 127 makes the parent report a failure.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "probe failed";
  return base::testing::ReadFile(report);
}

TEST(StartupDecision, FixedWhenTheProcessStarts) {
  Pty pty;
  ASSERT_GE(pty.slave(), 0);
  int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  // Styled output is expected although the probe sets NO_COLOR and TERM=dumb before it calls Bold,
  // which shows that the choice was made earlier.
  const std::string styled = "\x1b[1mUsage:\x1b[0m|\x1b[4mx\x1b[0m|1";
  const std::string plain = "Usage:|x|0";

  struct Case {
    const char* name;
    int out, err;
    std::vector<std::string> env;
    std::string want;
  } cases[] = {
      {"terminal", pty.slave(), null_fd, {"TERM=xterm"}, styled},
      {"terminal, NO_COLOR empty", pty.slave(), null_fd, {"NO_COLOR="}, styled},
      {"stdout a file, stderr a terminal", null_fd, pty.slave(), {"TERM=xterm"}, plain},
      {"terminal, NO_COLOR", pty.slave(), null_fd, {"NO_COLOR=1"}, plain},
      {"terminal, DRAL_CLI_NO_COLOR", pty.slave(), null_fd, {"DRAL_CLI_NO_COLOR=true"}, plain},
      {"terminal, TERM=dumb", pty.slave(), null_fd, {"TERM=dumb"}, plain},
  };
  for (auto& c : cases) {
    // In the row with the streams swapped only standard error is a terminal, and the plain result
    // shows that it has no say.
    EXPECT_EQ(RunProbe(c.out, c.err, c.env), c.want) << c.name;
  }
  close(null_fd);
}

// --- Text helpers -----------------------------------------------------------

TEST(Rpad, FillsToWidthCountingCodePoints) {
  // Code points are counted, not bytes or columns: "h\xc3\xa9" is three bytes but two points, so
  // width 4 adds two spaces. A width below the length leaves the text whole.
  struct {
    std::string text;
    int width;
    std::string want;
  } cases[] = {
      {"ab", 5, "ab   "},
      {"ab", 2, "ab"},
      {"ab", 1, "ab"},
      {"ab", 0, "ab"},
      {"", 3, "   "},
      {"h\xc3\xa9", 4, "h\xc3\xa9  "},       // é is one character, two bytes
      {"\xe6\x97\xa5", 2, "\xe6\x97\xa5 "},  // 日: one character
      {"\xff", 2, "\xff "},                  // a stray byte counts as one
      {"ab", -4, "ab  "},                    // width by magnitude
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rpad(c.text, c.width), c.want) << c.text << " to " << c.width;
  }
}

TEST(TrimRightSpace, RemovesOnlyTheTrailingRunOfUnicodeSpace) {
  // The first row keeps its leading and inner spaces. Trimming goes back from the end and stops at
  // the first character that is not white space, so the space before "\xff" stays too.
  struct {
    std::string text, want;
  } cases[] = {
      {" \t a b \t\n\r\n  ", " \t a b"},
      {"x\v\f", "x"},
      {"x\xc2\x85\xc2\xa0", "x"},                      // U+0085, U+00A0
      {"x\xe3\x80\x80\xe2\x80\x83\xe2\x80\xa8", "x"},  // U+3000, U+2003, U+2028
      {"x\xe2\x80\x8b", "x\xe2\x80\x8b"},              // U+200B is not white space
      {"x \xff", "x \xff"},                            // stray byte stops the trim
      {"   ", ""},
      {"", ""},
      {"a\xc3\xa9 ", "a\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimRightSpace(c.text), c.want);
  }
}

}  // namespace
}  // namespace dral::component
