// entry: the text of one log entry from its name, message, error and pairs.
//
//   auto text = logging::internal::EntryText("drainer", {}, {"table", "t"}, "[i] done", nullptr);
//   // "[drainer] [i] done table=\"t\"\n"
#pragma once

#include <string>
#include <string_view>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/log/arg.h"

namespace dral::logging::internal {

// The pair list is the logger's `values`, then the call's `pairs`, then
// "msg" = `message`, then "error" = `*error` when one is given. Fails with
// the warning text for an odd list, a key that is not text, a "msg" value
// that is not text, an "error" value that is not an error, or a value the
// JSON encoder rejects. The result always ends with a line break.
errors::Result<std::string> EntryText(std::string_view prefix, const Pairs& values, const Pairs& pairs,
                                      std::string_view message, const errors::Error* error);

}  // namespace dral::logging::internal
