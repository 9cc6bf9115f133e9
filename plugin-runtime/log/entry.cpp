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
  const Arg msgKey("msg");
  const Arg msgValue(message);
  const Arg errorKey("error");
  const Arg errorValue = error != nullptr ? Arg(*error) : Arg(std::nullopt);
  const size_t fromValues = values.size();
  const size_t fromCall = fromValues + pairs.size();
  const size_t total = fromCall + (error != nullptr ? 4 : 2);
  const auto at = [&](size_t i) -> const Arg& {
    if (i < fromValues) return values[i];
    if (i < fromCall) return pairs[i - fromValues];
    switch (i - fromCall) {
      case 0: return msgKey;
      case 1: return msgValue;
      case 2: return errorKey;
      default: return errorValue;
    }
  };

  const std::string* entryMessage = nullptr;
  const errors::Error* entryError = nullptr;
  // Keys in order of first appearance, each with its latest value. Entries
  // carry a handful of pairs, so a linear search beats a map here.
  std::vector<std::pair<std::string_view, const Arg*>> recorded;
  for (size_t i = 0; i < total; i += 2) {
    const Arg& key = at(i);
    const Arg& value = at(i + 1);
    const std::string* name = key.AsText();
    if (name == nullptr) return errors::New("WARNING: key is not a string: " + key.Text());
    if (*name == "msg") {
      entryMessage = value.AsText();
      if (entryMessage == nullptr) {
        return errors::New("WARNING: the msg value is not of type string: " + value.Text());
      }
      continue;
    }
    if (*name == "error") {
      entryError = value.AsError();
      if (entryError == nullptr) {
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
  if (entryMessage != nullptr) text += *entryMessage;
  if (entryError != nullptr) {
    if (entryMessage != nullptr && !entryMessage->empty()) text += ": ";
    text += entryError->message();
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
