// scratch: a temporary directory that is removed with everything in it when
// the object goes away, plus small whole-file helpers.
//
//   base::testing::ScratchDir home;
//   base::testing::WriteFile(home.path() + "/.config/dral/config.yaml", "cli: {}\n");
#pragma once

#include <string>

namespace dral::base::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes the file, creating missing parent directories. Aborts the test
// binary on failure (a broken fixture is no test).
void WriteFile(const std::string& path, const std::string& content);
// The whole file, or an empty text when it cannot be read.
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace dral::base::testing
