/*
 * Reads environment variables through std::getenv, called in GetEnv alone; the other readers build
 * on its result, so unset and empty are told apart in one place.
 */
#include "plugin-runtime/base/env.h"

#include <cstdlib>

namespace dral::base {

std::optional<std::string_view> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  // A string_view must not be built from a null pointer, so the unset case leaves first.
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

std::optional<std::string_view> GetEnvNonEmpty(const char* name) {
  auto value = GetEnv(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::string_view GetEnvOrEmpty(const char* name) { return GetEnv(name).value_or(std::string_view()); }

bool EnvSwitch(const char* name) {
  const std::string_view value = GetEnvOrEmpty(name);
  return !value.empty() && value != "0";
}

}  // namespace dral::base
