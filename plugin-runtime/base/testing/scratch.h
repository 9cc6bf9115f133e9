// scratch: a temporary directory that is removed with everything in it when
// the object goes away, plus small whole-file helpers and the configuration
// file's place in a scratch HOME.
//
//   base::testing::ScratchDir home;
//   base::testing::WriteFile(base::testing::ConfigPathIn(home.path()), "cli: {}\n");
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

// Where the programs look for the configuration in HOME `home` when
// DRAL_CONFIG is not set; the one spelling of that place in the tests (the
// configuration module's own tests of the rule aside).
inline std::string ConfigPathIn(const std::string& home) { return home + "/.config/dral/config.yaml"; }

}  // namespace dral::base::testing
