#include "plugin-runtime/component/internal/table_layout.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/base/unicode.h"

namespace dral::component::internal {
namespace {

// Extra cost of a line that is wider than the limit.
constexpr int64_t kOverflowPenalty = 100000;

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool IsDotNeighbourKeeping(char c) { return base::IsDigit(c) || c == ' '; }

}  // namespace

SetText SetCell(std::string_view text) {
  int limit = 0;
  std::string joined;
  joined.reserve(text.size());
  bool first = true;
  for (std::string_view line : SplitAt(text, '\n')) {
    limit = std::max(limit, base::DisplayWidth(line));
    if (!first) joined += ' ';
    joined += line;
    first = false;
  }
  limit = std::min(limit, kMaxCellWidth);

  const std::vector<std::string_view> words = SplitAt(joined, ' ');
  const size_t n = words.size();
  std::vector<int64_t> width(n);
  int widest_word = 0;
  for (size_t i = 0; i < n; ++i) {
    width[i] = base::DisplayWidth(words[i]);
    widest_word = std::max(widest_word, static_cast<int>(width[i]));
  }
  const int64_t fit = std::max(limit, widest_word);

  // cost[i]: the least cost of setting words i.. ; next[i]: where the line
  // that starts at word i ends (one past its last word).
  std::vector<int64_t> cost(n + 1, 0);
  std::vector<size_t> next(n + 1, n);
  int64_t tail = -1;  // width of words i..n-1 on one line
  for (size_t i = n; i-- > 0;) {
    tail = tail < 0 ? width[i] : width[i] + 1 + tail;
    if (tail <= fit) {
      cost[i] = 0;  // the rest fits on the last line, which costs nothing
      next[i] = n;
      continue;
    }
    cost[i] = std::numeric_limits<int64_t>::max();
    int64_t line = -1;
    for (size_t j = i + 1; j < n; ++j) {
      line = line < 0 ? width[i] : line + 1 + width[j - 1];
      const int64_t free = fit - line;
      int64_t line_cost = free * free;
      if (line > fit) {
        line_cost += kOverflowPenalty;
        // Wider lines only cost more from here on: nothing further can win.
        if (line_cost >= cost[i]) break;
      }
      const int64_t total = line_cost + cost[j];
      if (total < cost[i]) {  // strictly: on equal cost the earlier break stays
        cost[i] = total;
        next[i] = j;
      }
    }
  }

  SetText set;
  set.width = limit;
  for (size_t i = 0; i < n;) {
    std::string line;
    for (size_t k = i; k < next[i]; ++k) {
      if (k > i) line += ' ';
      line += words[k];
    }
    set.width = std::max(set.width, base::DisplayWidth(line));
    set.lines.push_back(std::move(line));
    i = next[i];
  }
  return set;
}

std::string LayoutTable(const std::vector<std::vector<std::string>>& rows) {
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());

  std::vector<std::vector<SetText>> set(rows.size());
  std::vector<int> column_width(columns, 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    set[r].reserve(rows[r].size());
    for (size_t c = 0; c < rows[r].size(); ++c) {
      set[r].push_back(SetCell(rows[r][c]));
      column_width[c] = std::max(column_width[c], set[r][c].width);
    }
  }

  std::string out;
  for (const auto& row : set) {
    size_t height = 1;  // a row whose cells are all missing still takes a line
    for (const auto& cell : row) height = std::max(height, cell.lines.size());
    for (size_t l = 0; l < height; ++l) {
      out += "  ";
      for (size_t c = 0; c < columns; ++c) {
        if (c > 0) out += "  ";
        std::string_view text;
        if (c < row.size() && l < row[c].lines.size()) text = row[c].lines[l];
        out += text;
        out.append(static_cast<size_t>(std::max(0, column_width[c] - base::DisplayWidth(text))), ' ');
      }
      out += "  \n";
    }
  }
  return out;
}

std::string TitleKey(std::string_view key) {
  std::string spaced(key);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  // Every "." is judged against the text as it stands after the "_"
  // replacement, before any other "." is replaced.
  std::string titled = spaced;
  for (size_t i = 0; i < spaced.size(); ++i) {
    if (spaced[i] != '.') continue;
    const bool left_keeps = i == 0 || IsDotNeighbourKeeping(spaced[i - 1]);
    const bool right_keeps = i + 1 == spaced.size() || IsDotNeighbourKeeping(spaced[i + 1]);
    if (!(left_keeps && right_keeps)) titled[i] = ' ';
  }
  std::string trimmed(base::TrimLeftSpace(base::TrimRightSpace(titled)));
  if (trimmed.empty() && !key.empty()) trimmed.assign(1, ' ');
  return base::ToUpper(trimmed);
}

}  // namespace dral::component::internal
