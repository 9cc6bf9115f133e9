// Pieces of the drain's SQL text: names made safe to place in a statement,
// lists, numbered parameters and comparisons of stored values.
//
//   "SELECT " + Joined({Quoted("a\"b"), Quoted("c")}) + " FROM t WHERE " + SameValues({"x", "y"}, 1)
//   // SELECT "a""b", "c" FROM t WHERE x IS ?1 COLLATE BINARY AND y IS ?2 COLLATE BINARY
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace database::internal {

// The name between double quotes, each of its double quotes doubled: a
// column name read from the file cannot change the statement it is put in.
std::string Quoted(std::string_view name);

// The parts with `between` between them.
std::string Joined(const std::vector<std::string>& parts, std::string_view between = ", ");

// "?first, ?first+1, ..." for `count` parameters.
std::string Parameters(int first, size_t count);

// "c1 IS ?first COLLATE BINARY AND ...": the same value, byte for byte.
std::string SameValues(const std::vector<std::string>& columns, int first);

}  // namespace database::internal
