/*
 * Runs OpenRegularFile on real entries in a scratch directory. A table test puts a different kind
 * of entry at one path before each open and compares the error text; a second test opens names
 * relative to a directory descriptor. The table rows share one target file, whose size is checked
 * after the last row.
 */
#include "plugin-runtime/base/open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "plugin-runtime/base/testing/scratch.h"

namespace dral::base {
namespace {

using testing::ScratchDir;

namespace fs = std::filesystem;

class OpenRegularFileTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
};

TEST_F(OpenRegularFileTest, OpensRegularFilesOnly) {
  const std::string target = dir_ + "/target";
  {
    auto made = OpenRegularFile(target, O_WRONLY | O_CREAT, 0600);
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ(::write(made->get(), "x", 1), 1);
  }
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    int flags;
    std::string error;  // "" when the open succeeds
  };
  // The same text is reached in two ways: the pipe opened for writing fails in openat with ENXIO
  // and is named by the lookup that follows, while the pipe opened for reading does open and is
  // refused by its file type.
  const Case cases[] = {
      {"an existing file, for appending", [&](const std::string& p) { fs::copy_file(target, p); }, O_WRONLY | O_APPEND,
       ""},
      {"a new file", [](const std::string&) {}, O_WRONLY | O_CREAT, ""},
      {"a link to a file", [&](const std::string& p) { fs::create_symlink(target, p); }, O_WRONLY | O_CREAT,
       "not a regular file"},
      {"a dangling link", [&](const std::string& p) { fs::create_symlink(dir_ + "/missing", p); }, O_WRONLY | O_CREAT,
       "not a regular file"},
      {"a link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, O_RDONLY,
       "not a regular file"},
      {"a named pipe without reader", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       O_WRONLY | O_CREAT, "not a regular file"},
      {"a named pipe, read", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, O_RDONLY | O_CREAT,
       "not a regular file"},
      {"a directory, read", [](const std::string& p) { fs::create_directory(p); }, O_RDONLY, "not a regular file"},
      {"a directory, written", [](const std::string& p) { fs::create_directory(p); }, O_WRONLY | O_CREAT,
       "Is a directory"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + "/case";
    // Each row reuses the path, so the entry of the row before must go first. For a link this
    // removes the link itself, so target survives.
    fs::remove_all(path);
    c.make(path);
    const auto started = std::chrono::steady_clock::now();
    auto opened = OpenRegularFile(path, c.flags, 0600);
    // A pipe or device must never be waited on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(opened) << c.name << ": " << opened.error();
    } else {
      // Stops the test here, because error() may not be read from a result that holds a file.
      ASSERT_FALSE(opened) << c.name;
      EXPECT_EQ(opened.error(), c.error) << c.name;
    }
  }
  // Nothing was created through the dangling link, and the linked file kept
  // its byte.
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
  EXPECT_EQ(fs::file_size(target), 1u);
}

TEST_F(OpenRegularFileTest, OpensRelativeToADirectory) {
  Fd dir(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(dir.get(), 0);
  auto made = OpenRegularFile("inside", O_WRONLY | O_CREAT, 0600, dir.get());
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/inside"));
  // The link leads to the regular file made above, so a refusal can only come from the link
  // itself.
  fs::create_symlink(dir_ + "/inside", dir_ + "/link");
  // The lookup after the failed open must use the same directory descriptor; from the working
  // directory it would miss the link and report the system's loop error.
  auto linked = OpenRegularFile("link", O_WRONLY, 0, dir.get());
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "not a regular file");
}

}  // namespace
}  // namespace dral::base
