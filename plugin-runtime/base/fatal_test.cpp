/*
 * Checks both stops in child processes, since neither returns. RunInChild sets up what a stop must
 * flush (a buffered line) and what it must skip (an exit handler and a static object), each
 * leaving a trace. EXPECT_EXIT then checks the child's status and standard error, and the parent
 * reads the file the child left in the scratch directory.
 */
#include "plugin-runtime/base/fatal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugin-runtime/base/testing/scratch.h"

namespace dral::base {
namespace {

using testing::ScratchDir;

namespace fs = std::filesystem;

void SayAtExit() { std::fputs("exit handler ran\n", stderr); }

struct SaysWhenDestroyed {
  ~SaysWhenDestroyed() { std::fputs("destructor ran\n", stderr); }
};

class FatalDeathTest : public ::testing::Test {
 protected:
  // Buffers a line in a stdio stream of its own, registers an exit handler
  // and makes a static object, then calls `stop`.
  template <typename Stop>
  void RunInChild(const Stop& stop) {
    // Left open on purpose: the line reaches the file only if the stop flushes every open stream.
    std::FILE* file = std::fopen((dir_ + "/buffered").c_str(), "w");
    // Abort ends the child by a signal, which ExitedWithCode does not accept, so a failed open
    // cannot pass as a stop.
    if (file == nullptr) std::abort();
    std::fputs("buffered line\n", file);  // still in the stream's buffer
    std::atexit(SayAtExit);
    // Built when the child gets here, so an ordinary exit would run its destructor and print.
    static SaysWhenDestroyed object;
    (void)object;
    stop();
  }

  std::string Buffered() const {
    std::ifstream in(dir_ + "/buffered");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
};

TEST_F(FatalDeathTest, StopsWithTheStatusAndTheMessageAfterFlushing) {
  struct Case {
    const char* name;
    int status;
    std::string message;
    std::string stderr_regex;
  };
  const Case cases[] = {
      {"status 2 with a message", 2, "cannot acquire lock, reason: timeout",
       "^cannot acquire lock, reason: timeout\n$"},
      {"status 1, empty message", 1, "", "^\n$"},
      {"a message with a line break of its own", 2, "first\nsecond", "^first\nsecond\n$"},
  };
  for (const Case& c : cases) {
    // The anchors in the pattern also rule out output of the exit handler or the destructor around
    // the message.
    EXPECT_EXIT(RunInChild([&] { FatalStop(c.message, c.status); }), ::testing::ExitedWithCode(c.status),
                c.stderr_regex)
        << c.name;
    EXPECT_EQ(Buffered(), "buffered line\n") << c.name;
    // Removed so that the next row's line must come from its own child.
    fs::remove(dir_ + "/buffered");
  }
}

TEST_F(FatalDeathTest, ExitNowRunsNoHandlersAndNoDestructors) {
  for (int status : {0, 1, 3}) {
    EXPECT_EXIT(RunInChild([&] { ExitNow(status); }), ::testing::ExitedWithCode(status),
                ::testing::AllOf(::testing::Not(::testing::HasSubstr("exit handler ran")),
                                 ::testing::Not(::testing::HasSubstr("destructor ran"))))
        << status;
    EXPECT_EQ(Buffered(), "buffered line\n") << status;
    fs::remove(dir_ + "/buffered");
  }
}

TEST_F(FatalDeathTest, MessageBytesGoOutAsGiven) {
  // No escaping and no stop at a NUL byte: the caller decides what to write.
  const std::string message("a\0b\x1b[1m", 7);
  // Seven bytes, a NUL second among them; Eq compares all of standard error, eight bytes with the
  // line break, so a message cut at the NUL would fail.
  EXPECT_EXIT(FatalStop(message, 2), ::testing::ExitedWithCode(2), ::testing::Eq(message + "\n"));
}

}  // namespace
}  // namespace dral::base
