#include "plugin-runtime/component/internal/table_layout.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin-runtime/base/unicode.h"

namespace dral::component::internal {
namespace {

using base::DisplayWidth;

TEST(TitleKey, ShowsKeysAsHeaders) {
  struct {
    std::string key, want;
  } cases[] = {
      {"command", "COMMAND"},
      {"Display Name", "DISPLAY NAME"},
      {"display_name", "DISPLAY NAME"},
      {"cluster.name", "CLUSTER NAME"},
      {"v1.2", "V1.2"},  // digits on both sides keep the dot
      {".5", ".5"},      // start of key counts as keeping
      {"5.", "5."},
      {"a.1", "A 1"},
      {"1.a", "1 A"},
      {"a_.1", "A .1"},  // the "_" became a space, which keeps the dot
      {"_name_", "NAME"},
      {"___", " "},  // nothing left: one space
      {"", ""},
      {"caf\xc3\xa9", "CAF\xc3\x89"},
      {"\xc8\x99tat", "\xc8\x98TAT"},  // ștat: Latin Extended-B
      {"stra\xc3\x9f"
       "e",
       "STRA\xc3\x9f"
       "E"},                                                       // ß has no simple upper form: it stays
      {"\xe1\xbb\x87_\xce\xac", "\xe1\xbb\x86 \xce\x86"},          // ệ ά: Vietnamese, Greek with tonos
      {"\xd5\xa1.\xf0\x90\x90\xa8", "\xd4\xb1 \xf0\x90\x90\x80"},  // Armenian, Deseret
  };
  for (const auto& c : cases) EXPECT_EQ(TitleKey(c.key), c.want) << c.key;
}

// --- Setting cells ----------------------------------------------------------

struct Words {
  std::vector<std::string> words;
  std::vector<int64_t> widths;
  int64_t fit = 0;
};

Words WordsOf(const std::string& text) {
  Words w;
  int limit = 0;
  std::string joined;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      std::string line = text.substr(start, i - start);
      limit = std::max(limit, DisplayWidth(line));
      joined += (start == 0 ? "" : " ") + line;
      start = i + 1;
    }
  }
  limit = std::min(limit, 80);
  start = 0;
  for (size_t i = 0; i <= joined.size(); ++i) {
    if (i == joined.size() || joined[i] == ' ') {
      w.words.push_back(joined.substr(start, i - start));
      w.widths.push_back(DisplayWidth(w.words.back()));
      start = i + 1;
    }
  }
  w.fit = std::max<int64_t>(limit, *std::max_element(w.widths.begin(), w.widths.end()));
  return w;
}

// Every way to break the words, judged by the stated cost; the first of the
// cheapest in order of line ends wins.
std::vector<std::string> BruteForce(const std::string& text) {
  const Words w = WordsOf(text);
  const size_t n = w.words.size();
  int64_t best = std::numeric_limits<int64_t>::max();
  std::vector<size_t> best_ends;
  for (uint32_t mask = 0; mask < (1u << (n - 1)); ++mask) {
    std::vector<size_t> ends;
    for (size_t i = 0; i + 1 < n; ++i) {
      if (mask & (1u << i)) ends.push_back(i + 1);
    }
    ends.push_back(n);
    int64_t cost = 0;
    bool ok = true;
    size_t begin = 0;
    for (size_t k = 0; k < ends.size(); ++k) {
      int64_t width = -1;
      for (size_t j = begin; j < ends[k]; ++j) width += w.widths[j] + 1;
      if (k + 1 == ends.size()) {
        ok = width <= w.fit;  // the last line costs nothing, but must fit
      } else {
        cost += (w.fit - width) * (w.fit - width) + (width > w.fit ? 100000 : 0);
      }
      begin = ends[k];
    }
    if (!ok) continue;
    if (cost < best || (cost == best && ends < best_ends)) {
      best = cost;
      best_ends = ends;
    }
  }
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end : best_ends) {
    std::string line;
    for (size_t j = begin; j < end; ++j) line += (j > begin ? " " : "") + w.words[j];
    lines.push_back(line);
    begin = end;
  }
  return lines;
}

TEST(SetCell, FindsTheLeastRaggedBreaks) {
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    // A few short lines (they set the limit) of words of 1 to 7 letters.
    std::string text;
    const int words = 2 + static_cast<int>(random() % 12);
    for (int i = 0; i < words; ++i) {
      if (i > 0) text += (random() % 4 == 0) ? '\n' : ' ';
      text += std::string(1 + random() % 7, static_cast<char>('a' + i));
    }
    EXPECT_EQ(SetCell(text).lines, BruteForce(text)) << text;
  }
}

TEST(SetCell, ShortCellsStayOnOneLine) {
  SetText set = SetCell("unknown top-level term foo, expected standard noun");
  EXPECT_EQ(set.lines, std::vector<std::string>{"unknown top-level term foo, expected standard noun"});
  EXPECT_EQ(set.width, 50);

  set = SetCell(std::string(80, 'x'));
  EXPECT_EQ(set.lines.size(), 1u);
  EXPECT_EQ(set.width, 80);

  set = SetCell("");
  EXPECT_EQ(set.lines, std::vector<std::string>{""});
  EXPECT_EQ(set.width, 0);
}

TEST(SetCell, WideCellsBreakAtSpacesWithinEightyColumns) {
  // 200 columns of nine-letter words.
  std::string text;
  for (int i = 0; i < 20; ++i) text += (i ? " " : "") + std::string(9, static_cast<char>('a' + i));
  text += std::string(" ") + std::string(1, 'z');  // 201 columns
  const SetText set = SetCell(text);
  ASSERT_EQ(set.lines.size(), 3u);
  for (const auto& line : set.lines) EXPECT_LE(DisplayWidth(line), 80) << line;
  EXPECT_EQ(set.width, 80);
  std::string rejoined = set.lines[0] + " " + set.lines[1] + " " + set.lines[2];
  EXPECT_EQ(rejoined, text);
}

TEST(SetCell, ReflowsLineBreaksToTheWidestLine) {
  SetText set = SetCell("ab\ncdef");
  EXPECT_EQ(set.lines, (std::vector<std::string>{"ab", "cdef"}));
  EXPECT_EQ(set.width, 4);

  set = SetCell("aa bb\ncc\ndd ee ff");  // widest line 8: "aa bb cc" then "dd ee ff"
  EXPECT_EQ(set.lines, (std::vector<std::string>{"aa bb cc", "dd ee ff"}));
}

TEST(SetCell, AWordWiderThanTheLimitGetsALineOfItsOwn) {
  const std::string word(100, 'w');
  const SetText set = SetCell("a " + word + " b");
  EXPECT_EQ(set.lines, (std::vector<std::string>{"a", word, "b"}));
  EXPECT_EQ(set.width, 100);
}

TEST(SetCell, WideCharactersCountTwoColumns) {
  // 45 two-column characters: 90 columns, set within 80.
  std::string text;
  for (int i = 0; i < 45; ++i) text += (i % 5 == 0 && i ? " " : "") + std::string("\xe6\x97\xa5");
  const SetText set = SetCell(text);
  ASSERT_EQ(set.lines.size(), 2u);
  for (const auto& line : set.lines) EXPECT_LE(DisplayWidth(line), 80);
  EXPECT_EQ(set.width, 80);
}

TEST(LayoutTable, PadsEveryCellAndLineToTheColumnWidths) {
  EXPECT_EQ(LayoutTable({{"A", "BB"}, {"xyz", "1"}, {"q"}}),
            "  A    BB  \n"
            "  xyz  1   \n"
            "  q        \n");
  EXPECT_EQ(LayoutTable({}), "");
  // A wide character is padded by its columns, not its bytes.
  EXPECT_EQ(LayoutTable({{"K", "V"}, {"\xe6\x97\xa5", "x"}, {"abc", "y"}}),
            "  K    V  \n"
            "  \xe6\x97\xa5   x  \n"
            "  abc  y  \n");
  // Colour sequences take no room.
  EXPECT_EQ(LayoutTable({{"K", "V"}, {"\x1b[1mab\x1b[0m", "x"}}),
            "  K   V  \n"
            "  \x1b[1mab\x1b[0m  x  \n");
}

}  // namespace
}  // namespace dral::component::internal
