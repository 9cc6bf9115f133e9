// temp_dir: a fresh directory for one test, removed with all it holds when
// the test is done.
//
//   class FilesTest : public ::testing::Test {
//    protected:
//     base::testing::TempDir scratch_{"files_test"};
//     const std::string dir_ = scratch_.path();   // "/tmp/files_test.Ab12Cd"
//   };
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace base::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix) {
    std::string pattern = "/tmp/" + std::string(prefix) + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = std::move(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace base::testing
