// float: the slow, complete path of json::AppendFloat, open to its test.
//
//   std::string full;
//   if (json::internal::AppendFloatInFull(full, 0.1)) ...   // "0.1"
#pragma once

#include <string>

#include "plugin-runtime/errors/errors.h"

namespace dral::json::internal {

// AppendFloat without its fast path for short decimals: what AppendFloat
// must agree with on every value (its test compares the two).
errors::Status AppendFloatInFull(std::string& out, double value);

}  // namespace dral::json::internal
