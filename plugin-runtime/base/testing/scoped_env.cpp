/*
 * Keeps the value each variable had before its first Set in saved_, with nullopt for one that was
 * unset, and replays them through Put on destruction.
 */
#include "plugin-runtime/base/testing/scoped_env.h"

#include <cstdlib>

namespace dral::base::testing {
namespace {

void Put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

void ScopedEnv::Set(const std::string& name, const std::optional<std::string>& value) {
  if (!saved_.contains(name)) {
    // Copied at once, since the setenv in Put may invalidate the pointer.
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  Put(name, value);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) Put(name, value);
}

}  // namespace dral::base::testing
