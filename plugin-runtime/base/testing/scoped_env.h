// scoped_env: environment variables set (or unset) for one scope of a test,
// with their earlier state put back when the object goes away.
//
//   base::testing::ScopedEnv home("HOME", dir);           // set
//   base::testing::ScopedEnv color("NO_COLOR", nullptr);  // unset
//   base::testing::ScopedEnv env;                         // several, one by one
//   env.Set("HTTPS_PROXY", proxy_url);
#pragma once

#include <map>
#include <optional>
#include <string>

namespace dral::base::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, std::optional<std::string> value) { Set(name, std::move(value)); }
  ScopedEnv(const std::string& name, const char* value)
      : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets the variable, or unsets it for nullopt. The state before the first
  // Set of a name is the one put back.
  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace dral::base::testing
