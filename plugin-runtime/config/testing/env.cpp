/*
 * Supplies scratch directories and whole-file reads for the configuration tests.
 */
#include "plugin-runtime/config/testing/env.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace dral::config::testing {

// The counter keeps repeated names apart: two first calls with "store" give store_1 and store_2,
// both below one function-static scratch directory.
std::string FreshDir(const std::string& name) {
  static base::testing::ScratchDir scratch;
  static int counter = 0;
  const auto dir = std::filesystem::path(scratch.path()) / (name + "_" + std::to_string(++counter));
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // Binary mode keeps line endings as stored, so exact text comparisons hold.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace dral::config::testing
