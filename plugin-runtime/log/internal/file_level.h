// file_level: the log file's level limit shared by all writers.
//
//   if (level <= logging::internal::MaxLogFileLevel()) ...
//
// Starts at 4 and only grows (Writer::SetVerbosity). The reset exists for
// tests, which otherwise could not undo a raise within one process.
#pragma once

#include <cstdint>

namespace dral::logging::internal {

int32_t MaxLogFileLevel();
void ResetMaxLogFileLevelForTesting();

}  // namespace dral::logging::internal
