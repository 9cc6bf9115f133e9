/*
 * Builds fragments of SQL text in which values appear only as numbered parameters, to be bound
 * later.
 */
#include "cmd/plugin/telemetry/database/internal/sql_text.h"

namespace database::internal {

std::string Quoted(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    // Doubled, a quote cannot end the identifier early: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string Joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += between;
    joined += part;
  }
  return joined;
}

std::string Parameters(int first, size_t count) {
  std::vector<std::string> parameters;
  // From first 3, count 2 gives ?3 and ?4.
  for (size_t i = 0; i < count; ++i) parameters.push_back("?" + std::to_string(first + static_cast<int>(i)));
  return Joined(parameters);
}

std::string SameValues(const std::vector<std::string>& columns, int first) {
  std::vector<std::string> terms;
  for (size_t i = 0; i < columns.size(); ++i) {
    // IS matches NULL with NULL, which = would not; COLLATE BINARY overrides the column's own
    // collation, so 'a' and 'A' differ even under NOCASE.
    terms.push_back(columns[i] + " IS ?" + std::to_string(first + static_cast<int>(i)) + " COLLATE BINARY");
  }
  return Joined(terms, " AND ");
}

}  // namespace database::internal
