/*
 * Checks the exact text an output writer puts on its stream in the table, JSON, YAML and
 * list-table forms, and the text forms of single values. Most tests go through Render, which
 * builds a writer over a string stream, marks dynamic keys, adds the rows, renders and hands back
 * what was written. Expectations are mostly whole strings, so padding, key order and the final
 * line break (which YAML has and JSON lacks) are all fixed here. Two tests skip the helper: one
 * needs to change a row after adding it, the other calls DefaultText directly.
 */
#include "plugin-runtime/component/output_writer.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dral::component {
namespace {

// Renders rows under keys in one form and returns what was written.
std::string Render(std::string_view type, std::vector<std::string> keys, std::vector<std::vector<Value>> rows,
                   std::vector<std::string> dynamic = {}, std::vector<OutputWriterOption> options = {}) {
  std::ostringstream out;
  OutputWriter writer = NewOutputWriterWithOptions(out, OutputType(type), options, std::move(keys));
  // Marking comes before the first row and Render comes last. An empty list makes no call at all,
  // so tests without dynamic keys exercise the writer as it was built.
  if (!dynamic.empty()) writer.MarkDynamicKeys(std::move(dynamic));
  for (auto& row : rows) writer.AddRow(std::move(row));
  writer.Render();
  return out.str();
}

const std::string kLintMessage = "unknown top-level term telemetry, expected standard noun";
// COMMAND is filled to the nine characters of "telemetry" and the two-space gap follows, four
// spaces in all. LINT is filled to the 56 characters of the message, hence size() - 4 = 52 spaces,
// before the two-space right margin.
const std::string kLintTable =
    "  COMMAND    LINT" + std::string(kLintMessage.size() - 4, ' ') + "  \n" + "  telemetry  " + kLintMessage + "  \n";

TEST(OutputWriter, ChoosesTheFormByExactName) {
  const std::vector<std::vector<Value>> rows = {{"telemetry", kLintMessage}};
  // Names are matched with case and punctuation intact, and a name that matches no form falls back
  // to the table instead of failing: "Json" and "list-table" both give a table.
  for (std::string_view type : {"table", "", "TABLE", "Json", "list-table", "anything"}) {
    EXPECT_EQ(Render(type, {"command", "lint"}, rows), kLintTable) << type;
  }
  EXPECT_EQ(Render("json", {"command", "lint"}, rows).substr(0, 1), "[");
  EXPECT_EQ(Render("listtable", {"command", "lint"}, rows).substr(0, 11), "  command: ");
}

// Outside text in a cell cannot drive the terminal; colour put in on
// purpose, tabs and line breaks (which the layout sets) stay.
TEST(OutputWriter, TableCellsEscapeControlCharactersButKeepColour) {
  struct Case {
    const char* label;
    std::string cell;
    std::string shown;
  };
  // An escape sequence survives only as a complete colour code ending in "m"; "\x1b[2J" ends in
  // "J" and "\x1b[31" never ends, so both are shown as text. U+009B is the single-character form
  // of ESC [, and its literal is split because "\x9b2" would otherwise be read as one hex number.
  const Case cases[] = {
      {"title escape", "a\x1b]0;owned\ab", "a\\x1b]0;owned\\ab"},
      {"clear screen", "\x1b[2Jx", "\\x1b[2Jx"},
      {"C1 introducer",
       "x\xc2\x9b"
       "2Jy",
       "x\\u009b2Jy"},
      {"carriage return, a tab kept", "a\tb\rc", "a\tb\\rc"},
      {"colour", "\x1b[1mbold\x1b[0m", "\x1b[1mbold\x1b[0m"},
      {"colour beside a bell", "\x1b[31mred\a\x1b[0m", "\x1b[31mred\\a\x1b[0m"},
      {"unfinished colour", "\x1b[31", "\\x1b[31"},
  };
  for (const Case& c : cases) {
    const std::string table = Render("table", {"v"}, {{c.cell}});
    // A table cell is followed by padding, so the check anchors on the left margin; the list form
    // ends its line with the value, so there the line break is the anchor.
    EXPECT_NE(table.find("  " + c.shown), std::string::npos) << c.label << ": " << table;
    const std::string list = Render("listtable", {"v"}, {{c.cell}});
    EXPECT_NE(list.find(c.shown + "\n"), std::string::npos) << c.label << ": " << list;
  }
  // A line break is the layout's, as before.
  EXPECT_EQ(Render("table", {"v"}, {{"a\nb"}}), "  V  \n  a  \n  b  \n");
}

TEST(OutputWriter, TableShowsTitledHeadersAndDropsEmptyDynamicColumns) {
  // A dot between words becomes a space in the title, while the one in "v1.2" stays. Each column
  // is as wide as its widest text, here the header: "a" gets 11 spaces to reach the 12 of DISPLAY
  // NAME, then the gap.
  EXPECT_EQ(Render("table", {"Display Name", "cluster.name", "v1.2"}, {{"a", "b", "c"}}),
            "  DISPLAY NAME  CLUSTER NAME  V1.2  \n"
            "  a             b             c     \n");
  // "note" is dynamic and empty everywhere: gone with its cells.
  EXPECT_EQ(Render("table", {"name", "note", "size"}, {{"a", "", "1"}, {"bb", "", "2"}}, {"note"}),
            "  NAME  SIZE  \n"
            "  a     1     \n"
            "  bb    2     \n");
  // One non-empty cell keeps it; a non-text cell is never empty.
  EXPECT_EQ(Render("table", {"name", "note"}, {{"a", ""}, {"b", "x"}}, {"note"}),
            "  NAME  NOTE  \n"
            "  a           \n"
            "  b     x     \n");
  EXPECT_EQ(Render("table", {"name", "count"}, {{"a", 0}}, {"count"}),
            "  NAME  COUNT  \n"
            "  a     0      \n");
  // Without rows every dynamic column goes.
  EXPECT_EQ(Render("table", {"name", "note"}, {}, {"note"}), "  NAME  \n");
}

TEST(OutputWriter, CellsBeyondTheKeysAppearInNoForm) {
  const std::vector<std::vector<Value>> rows = {{"a", "extra"}};
  EXPECT_EQ(Render("table", {"name"}, rows), "  NAME  \n  a     \n");
  EXPECT_EQ(Render("json", {"name"}, rows), "[\n  {\n    \"name\": \"a\"\n  }\n]");
  EXPECT_EQ(Render("listtable", {"name"}, rows), "  name:        a\n");
  // No keys: the table writes nothing at all.
  EXPECT_EQ(Render("table", {}, rows), "");
  EXPECT_EQ(Render("table", {}, {}), "");
}

TEST(OutputWriter, ShortRowsShowBlankCells) {
  // The row without cells still takes a line: margin 2, column 1, gap 2, column 1, margin 2, so
  // eight spaces.
  EXPECT_EQ(Render("table", {"a", "b"}, {{"1"}, {}, {"2", "3"}}),
            "  A  B  \n"
            "  1     \n"
            "        \n"
            "  2  3  \n");
}

TEST(OutputWriter, WrapsWideCellsAndBlanksTheRestOfTheRow) {
  std::string long_cell;
  // Twenty nine-letter words joined by spaces make 199 characters. Eight words take 8 * 9 + 7 = 79
  // columns and a ninth would need 89, so with a limit of 80 the cell breaks into lines of 8, 8
  // and 4 words.
  for (int i = 0; i < 20; ++i) long_cell += (i ? " " : "") + std::string(9, static_cast<char>('a' + i));
  const std::string text = Render("table", {"command", "lint"}, {{"root", long_cell}, {"x", "short"}});

  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Fatal on a mismatch, because the checks below index the lines directly.
  ASSERT_EQ(lines.size(), 5u) << text;  // header, three lines for the long cell, one more row
  const std::string blank_command(2 + 7 + 2, ' ');
  // The wrapped column is filled to the full 80 columns although its longest line has 79, so every
  // line comes to 2 + 7 + 2 + 80 + 2 = 93 characters.
  EXPECT_EQ(lines[0], "  COMMAND  LINT" + std::string(80 - 4 + 2, ' '));
  EXPECT_EQ(lines[1].substr(0, 11), "  root     ");
  EXPECT_EQ(lines[2].substr(0, 11), blank_command);
  EXPECT_EQ(lines[3].substr(0, 11), blank_command);
  for (const auto& line : lines) EXPECT_EQ(line.size(), 2 + 7 + 2 + 80 + 2u) << line;
  EXPECT_EQ(lines[4], "  x        short" + std::string(80 - 5 + 2, ' '));
}

TEST(OutputWriter, AlignsWideCharacters) {
  // The two characters take six bytes but four terminal columns, the width of NAME, so only the
  // gap follows them. Padding by bytes or by code points would shift the ID column.
  EXPECT_EQ(Render("table", {"name", "id"}, {{"\xe6\x97\xa5\xe6\x9c\xac", "1"}, {"abc", "2"}}),
            "  NAME  ID  \n"
            "  \xe6\x97\xa5\xe6\x9c\xac  1   \n"
            "  abc   2   \n");
}

TEST(OutputWriter, JsonIsIndentedSortedAndEscaped) {
  // Keys are lower-cased, spaces become underscores, and members are sorted by the rewritten key,
  // not by column order. A row without cells gives an empty object, not nulls for the missing
  // keys.
  EXPECT_EQ(Render("json", {"Display Name", "b", "a"}, {{"<x>&", 5, true}, {}}),
            "[\n"
            "  {\n"
            "    \"a\": true,\n"
            "    \"b\": 5,\n"
            "    \"display_name\": \"\\u003cx\\u003e\\u0026\"\n"
            "  },\n"
            "  {}\n"
            "]");
  EXPECT_EQ(Render("json", {"a"}, {}), "[]");
  // Equal keys after rewriting: the later cell wins.
  EXPECT_EQ(Render("json", {"Key", "key"}, {{"first", "second"}}), "[\n  {\n    \"key\": \"second\"\n  }\n]");
  // Dynamic keys stay in JSON.
  EXPECT_EQ(Render("json", {"note"}, {{""}}, {"note"}), "[\n  {\n    \"note\": \"\"\n  }\n]");
  // Values that cannot be encoded: the encoder's message instead.
  const std::string failed = Render("json", {"x"}, {{1.0 / 0.0}});
  // Infinity has no JSON form. Not even the opening bracket may appear, so a failed encoding
  // leaves no partial array in front of the message.
  EXPECT_EQ(failed.find('['), std::string::npos) << failed;
  EXPECT_FALSE(failed.empty());
}

// Keys are lower-cased for JSON and YAML in every script, not only in ASCII.
TEST(OutputWriter, RecordKeysAreLowerCasedInEveryScript) {
  // The dotted capital İ must become a plain "i" with no combining dot after it, giving "id". Its
  // literal is split because "d" is a hex digit and would join the escape. The expected members
  // follow the byte order of the lower-cased keys: 69, C8, CE, E1.
  const std::vector<std::string> keys = {"\xC8\x98tat", "\xE1\xBB\x86 X", "\xCE\x86",
                                         "\xC4\xB0"
                                         "d"};  // Ștat, Ệ X, Ά, İd
  EXPECT_EQ(Render("json", keys, {{1, 2, 3, 4}}),
            "[\n  {\n"
            "    \"id\": 4,\n"
            "    \"\xC8\x99tat\": 1,\n"
            "    \"\xCE\xAC\": 3,\n"
            "    \"\xE1\xBB\x87_x\": 2\n"
            "  }\n]");
  EXPECT_EQ(Render("yaml", {"\xC8\x98tat"}, {{"v"}}), "- \xC8\x99tat: v\n");
}

TEST(OutputWriter, YamlIsABlockSequenceOfRows) {
  // Digit runs in keys sort by their number, so key2 comes before key10; a plain byte comparison
  // would reverse them.
  EXPECT_EQ(Render("yaml", {"Display Name", "key10", "key2", "count", "flag"}, {{"a", "x", "why", 3, true}}),
            "- count: 3\n"
            "  display_name: a\n"
            "  flag: true\n"
            "  key2: why\n"
            "  key10: x\n");
  EXPECT_EQ(Render("yaml", {"k"}, {}), "[]\n");
  EXPECT_EQ(Render("yaml", {"k"}, {{}, {"v"}}), "- {}\n- k: v\n");
  // Texts that would read as something else are quoted; dynamic keys stay.
  const std::string quoted = Render("yaml", {"a", "b", "c"}, {{"true", "", "5"}}, {"b"});
  EXPECT_NE(quoted.find("a: \"true\""), std::string::npos) << quoted;
  EXPECT_NE(quoted.find("b: \"\""), std::string::npos) << quoted;
  EXPECT_NE(quoted.find("c: \"5\""), std::string::npos) << quoted;
}

TEST(OutputWriter, ListTableShowsOneLinePerKey) {
  // The second row has no cell for "name" and adds nothing to that line, so positions in the
  // joined lists need not match: "c" belongs to id 3 although it stands second.
  EXPECT_EQ(Render("listtable", {"id", "name"}, {{"1", "a"}, {"2"}, {"3", "c"}}),
            "  id:          1, 2, 3\n"
            "  name:        a, c\n");
  // Keys as given, dynamic keys kept, width from the longest key plus two.
  EXPECT_EQ(Render("listtable", {"Display Name", "n"}, {{"x", ""}}, {"n"}),
            "  Display Name:    x\n"
            "  n:               \n");
  // The value starts in the same column as under the four-letter key "name" above, so short keys
  // share a minimum width.
  EXPECT_EQ(Render("listtable", {"n"}, {{true}, {2.5}}), "  n:           true, 2.5\n");
}

TEST(OutputWriter, AutoStringifyStoresTextForms) {
  // With the option, numbers and booleans are turned to text before encoding and so appear in
  // quotes; the second check fixes that without it they keep their JSON type.
  EXPECT_EQ(Render("json", {"n", "b"}, {{5, false}}, {}, {WithAutoStringifyFields()}),
            "[\n  {\n    \"b\": \"false\",\n    \"n\": \"5\"\n  }\n]");
  EXPECT_EQ(Render("json", {"n"}, {{5}}), "[\n  {\n    \"n\": 5\n  }\n]");
}

TEST(OutputWriter, AddRowKeepsItsOwnCopy) {
  std::ostringstream out;
  OutputWriter writer = NewOutputWriterWithOptions(out, "table", {}, {"k"});
  std::vector<Value> row = {"before"};
  // Passed as a named vector, not moved as Render does, so a writer that merely referred to the
  // caller's row would print "after".
  writer.AddRow(row);
  row[0] = "after";
  writer.Render();
  EXPECT_EQ(out.str(), "  K       \n  before  \n");
}

TEST(DefaultText, WritesPlainForms) {
  EXPECT_EQ(DefaultText("text"), "text");
  EXPECT_EQ(DefaultText(-12), "-12");
  // The largest unsigned 64-bit value: a detour through a signed integer or a double would change
  // its digits.
  EXPECT_EQ(DefaultText(18446744073709551615ull), "18446744073709551615");
  EXPECT_EQ(DefaultText(0.5), "0.5");
  EXPECT_EQ(DefaultText(true), "true");
  EXPECT_EQ(DefaultText(nullptr), "");
  // Text is bare on its own but quoted inside an array, which is written as compact JSON.
  EXPECT_EQ(DefaultText(json::Array{1, "a"}), "[1,\"a\"]");
}

}  // namespace
}  // namespace dral::component
