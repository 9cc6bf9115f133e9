// env: the process's environment, read through functions that each name
// their rule for when a variable counts as set, so that a reader states
// which rule its variable follows:
//
//   GetEnv         set, even to ""          DRAL_CONFIG (an empty path is a path)
//   GetEnvNonEmpty set to a non-empty text  HOME, DRAL_CLI_LOG_LEVEL, proxies
//   GetEnvOrEmpty  unset reads as ""        DRAL_CLI_INVOKED_*, NO_COLOR, TERM
//   EnvSwitch      on unless unset, "" or "0"  DO_NOT_TRACK
//
//   if (base::EnvSwitch("DO_NOT_TRACK")) return {};
//   const auto home = base::GetEnvNonEmpty("HOME");
//   if (!home) return errors::New("$HOME is not defined");
//
// The texts point into the environment: copy them before the environment
// changes (setenv, putenv).
#pragma once

#include <optional>
#include <string_view>

namespace dral::base {

// The value of a variable that is set, also when it is empty; nullopt when
// it is not set.
std::optional<std::string_view> GetEnv(const char* name);

// The value of a variable set to a non-empty text; nullopt when it is unset
// or empty.
std::optional<std::string_view> GetEnvNonEmpty(const char* name);

// The value, or "" for a variable that is not set: for variables whose empty
// value means what their absence means.
std::string_view GetEnvOrEmpty(const char* name);

// A switch: on when the variable is set to anything but "" or "0" ("false",
// "no" and "00" are on).
bool EnvSwitch(const char* name);

}  // namespace dral::base
