#include "plugin-runtime/log/internal/entry.h"

#include <vector>

#include "plugin-runtime/errors/controls.h"

namespace dral::logging::internal {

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
      case 0:
        return msg_key;
      case 1:
        return msg_value;
      case 2:
        return error_key;
      default:
        return error_value;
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
    if (name == nullptr) return errors::New("WARNING: key is not a string: " + errors::EscapeControls(key.Text()));
    if (*name == "msg") {
      entry_message = value.AsText();
      if (entry_message == nullptr) {
        return errors::New("WARNING: the msg value is not of type string: " + errors::EscapeControls(value.Text()));
      }
      continue;
    }
    if (*name == "error") {
      entry_error = value.AsError();
      if (entry_error == nullptr) {
        return errors::New("WARNING: the error value is not of type error: " + errors::EscapeControls(value.Text()));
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

  // The name and the message are the caller's own text and go in as they
  // are, styling included; whatever outside text they hold was escaped where
  // the caller put it in. Errors and values are what the call reports (texts
  // of the system, of SQLite, of peers; rows, paths, addresses): they are
  // escaped here, where they join the line, so that they cannot drive the
  // terminal. A JSON value has its C0 controls escaped already; its C1
  // controls are escaped the same way (\u0080 ...), which JSON reads alike.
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
    text += errors::EscapeControls(entry_error->message());
  }
  std::string json;
  for (const auto& [name, value] : recorded) {
    text += ' ';
    text += name;
    text += '=';
    json.clear();
    if (auto ok = value->AppendJson(json); !ok) {
      return errors::New("Failed to marshal " + errors::EscapeControls(value->Text()) + ": " + ok.error().message());
    }
    text += errors::EscapeControls(std::move(json));
  }
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

}  // namespace dral::logging::internal
