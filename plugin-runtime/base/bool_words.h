// bool_words: the words that read as true or false, in the two dialects the
// program reads: command-line flags and configuration records ("1", "t",
// "true", ...) and YAML scalars ("yes", "on", "true", ...).
//
//   std::optional<bool> on = base::ParseBoolWord("T", base::BoolWords::kFlag);     // true
//   std::optional<bool> off = base::ParseBoolWord("off", base::BoolWords::kYaml);  // false
//   base::ParseBoolWord("yes", base::BoolWords::kFlag);                            // nullopt
//
// The one reader of both dialects: the flag parser (cli), the configuration
// (config::types::ParseBool) and YAML record decoding call it and add only
// their own failure text.
#pragma once

#include <optional>
#include <string_view>

namespace dral::base {

enum class BoolWords {
  kFlag,  // 1 t T true True TRUE, 0 f F false False FALSE
  kYaml,  // true True TRUE yes Yes YES on On ON, and the same for false with no/off
};

// The value the text names in that dialect, nullopt for any other text
// (matched exactly: "tRUE" and " true" are no words).
std::optional<bool> ParseBoolWord(std::string_view text, BoolWords dialect);

}  // namespace dral::base
