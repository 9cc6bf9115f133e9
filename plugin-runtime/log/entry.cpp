#include "plugin-runtime/log/internal/entry.h"

#include <vector>

namespace logging::internal {

errors::Result<std::string> EntryText(std::string_view prefix, const Pairs& values, const Pairs& pairs,
                                      std::string_view message, const errors::Error* error) {
  if ((values.size() + pairs.size()) % 2 != 0) {
    return errors::New("log entry cannot have odd number off keyAndValues");
  }

  // Walk values, pairs and the trailing msg/error as one list without
  // copying any of them.
  const Arg msg_key("msg");
  const Arg msg_value(message);
  const Arg error_key("error");
  const Arg error_value = error != nullptr ? Arg(*error) : Arg(std::nullopt);
  const size_t from_values = values.size();
  const size_t from_call = from_values + pairs.size();
  const size_t total = from_call + (error != nullptr ? 4 : 2);
  const auto at = [&](size_t i) -> const Arg& {
    if (i < from_values) return values[i];
    if (i < from_call) return pairs[i - from_values];
    switch (i - from_call) {
      case 0: return msg_key;
      case 1: return msg_value;
      case 2: return error_key;
      default: return error_value;
    }
  };

  const std::string* entry_message = nullptr;
  const errors::Error* entry_error = nullptr;
  // Keys in order of first appearance, each with its latest value. Entries
  // carry a handful of pairs, so a linear search beats a map here.
  std::vector<std::pair<std::string_view, const Arg*>> recorded;
  for (size_t i = 0; i < total; i += 2) {
    const Arg& key = at(i);
    const Arg& value = at(i + 1);
    const std::string* name = key.AsText();
    if (name == nullptr) return errors::New("WARNING: key is not a string: " + key.Text());
    if (*name == "msg") {
      entry_message = value.AsText();
      if (entry_message == nullptr) {
        return errors::New("WARNING: the msg value is not of type string: " + value.Text());
      }
      continue;
    }
    if (*name == "error") {
      entry_error = value.AsError();
      if (entry_error == nullptr) {
        return errors::New("WARNING: the error value is not of type error: " + value.Text());
      }
      continue;
    }
    bool seen = false;
    for (auto& [k, v] : recorded) {
      if (k == *name) {
        v = &value;
        seen = true;
        break;
      }
    }
    if (!seen) recorded.emplace_back(*name, &value);
  }

  std::string text;
  if (!prefix.empty()) {
    text += '[';
    text += prefix;
    text += "] ";
  }
  // The trailing "msg" pair always comes last, so the message is set.
  if (entry_message != nullptr) text += *entry_message;
  if (entry_error != nullptr) {
    if (entry_message != nullptr && !entry_message->empty()) text += ": ";
    text += entry_error->message();
  }
  for (const auto& [name, value] : recorded) {
    text += ' ';
    text += name;
    text += '=';
    if (auto ok = value->AppendJson(text); !ok) {
      return errors::New("Failed to marshal " + value->Text() + ": " + ok.error().message());
    }
  }
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

}  // namespace logging::internal
