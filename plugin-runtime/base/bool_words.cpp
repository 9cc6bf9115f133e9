#include "plugin-runtime/base/bool_words.h"

namespace dral::base {
namespace {

struct Word {
  std::string_view text;
  bool value;
  bool flag;  // a word of BoolWords::kFlag
  bool yaml;  // a word of BoolWords::kYaml
};

// Both dialects share the three spellings of "true" and "false"; the rest is
// each one's own.
constexpr Word kWords[] = {
    {"true", true, true, true},   {"True", true, true, true},   {"TRUE", true, true, true},
    {"false", false, true, true}, {"False", false, true, true}, {"FALSE", false, true, true},
    {"1", true, true, false},     {"t", true, true, false},     {"T", true, true, false},
    {"0", false, true, false},    {"f", false, true, false},    {"F", false, true, false},
    {"yes", true, false, true},   {"Yes", true, false, true},   {"YES", true, false, true},
    {"on", true, false, true},    {"On", true, false, true},    {"ON", true, false, true},
    {"no", false, false, true},   {"No", false, false, true},   {"NO", false, false, true},
    {"off", false, false, true},  {"Off", false, false, true},  {"OFF", false, false, true},
};

}  // namespace

std::optional<bool> ParseBoolWord(std::string_view text, BoolWords dialect) {
  for (const Word& word : kWords) {
    if (word.text == text && (dialect == BoolWords::kFlag ? word.flag : word.yaml)) return word.value;
  }
  return std::nullopt;
}

}  // namespace dral::base
