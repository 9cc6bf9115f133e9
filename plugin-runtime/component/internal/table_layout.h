// table_layout: the borderless text table of the output writer.
//
//   std::string text = component::internal::LayoutTable(
//       {{"COMMAND", "LINT"}, {"telemetry", "unknown top-level term ..."}});
//   // "  COMMAND    LINT                       \n  telemetry  unknown top-level term ...  \n"
//
// Every cell is left-aligned and filled to its column's width; each line is
// two spaces, the cells two spaces apart, two spaces after the last cell.
// Widths are terminal columns (base::DisplayWidth). A cell wider than 80
// columns, or holding line breaks, is re-flowed at spaces (SetCell).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dral::component::internal {

// The widest a one-line cell may be before it is broken into lines.
inline constexpr int kMaxCellWidth = 80;

struct SetText {
  std::vector<std::string> lines;
  int width = 0;  // the column width the cell asks for
};

// Sets a cell's text into lines: the lines are joined with single spaces,
// split into words at single spaces and broken so that the lines, all but the
// last, leave the least sum of squared free space within the cell's limit
// (its widest line, at most 80 columns, never less than its widest word).
SetText SetCell(std::string_view text);

// The table of rows, the first row being the header. Rows may be shorter than
// the widest one; missing cells are blank. Writes nothing for an empty list.
std::string LayoutTable(const std::vector<std::vector<std::string>>& rows);

// How a key is shown in the header: "_" becomes a space, so does a "." that
// has a neighbour other than a digit, a space or the key's edge; surrounding
// white space is removed (one space is left when nothing else is) and the rest
// is upper-cased.
std::string TitleKey(std::string_view key);

}  // namespace dral::component::internal
