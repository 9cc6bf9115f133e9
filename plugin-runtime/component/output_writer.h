// output_writer: prints rows of values as a borderless table, a list table
// (one line per column), JSON or YAML.
//
//   auto writer = component::NewOutputWriterWithOptions(
//       [&command](std::string_view text) { command.WriteOut(text); },
//       component::OutputType(component::OutputTypeTable), {}, {"command", "lint"});
//   writer.AddRow({"telemetry", "unexpected flag foo, expected standard flag"});
//   writer.Render();
//   //   COMMAND    LINT
//   //   telemetry  unexpected flag foo, expected standard flag
//
// A command writes through its own output channel (the form above, or
// plugin::NewOutputWriter in plugin/output.h, which also reads the command's
// -o flag), so that whoever set the command's sink (a test harness, a
// caller) receives the rows. A `std::ostream` serves as well.
//
// Cell i of a row belongs to key i; cells beyond the last key are never shown.
// Table and list-table cells show each value's default text form (DefaultText)
// with its control characters escaped as errors::EscapeControls writes them
// ("\x1b]0;x\a" for an escape that would retitle the terminal), so outside
// text in a cell cannot drive the terminal; tabs, line breaks and complete
// colour sequences (ESC [ ... m) stay.
// Rendering rewrites the writer's own keys for the form it produces (the table
// drops empty dynamic columns, JSON and YAML lower-case the keys), so a writer
// is meant to be rendered once.
//
// What each form writes, to the byte:
// - table (also any type other than the three below, such as "TABLE" or ""):
//   a header line of the keys upper-cased ("_" and most "." become spaces),
//   then one line per row. Every line starts with two spaces, cells are
//   left-aligned and padded with spaces to their column's width, two spaces
//   separate neighbouring cells and two spaces follow the last one, so lines
//   end in blanks before their line break. No borders, no header rule. A cell
//   wider than 80 columns wraps at spaces; display width counts wide
//   characters twice and colour escapes not at all. Dynamic keys whose cells
//   are all empty texts are left out. No keys: nothing at all.
// - "listtable": one line per key, "  " + key + ":" padded to the width of
//   the longest key + 2 (at least 10), three spaces, the row's values joined
//   with ", ".
// - "json": an array of objects indented by two spaces, keys lower-cased with
//   spaces as "_" and sorted, <, > and & as \u003c, \u003e, \u0026; NO line
//   break after the closing "]" (add one yourself when the output should end
//   with one). No rows: "[]".
// - "yaml": a block sequence of maps, ending with a line break; no rows:
//   "[]\n".
// An encoding failure writes its message in place of the output.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/json/json.h"

namespace dral::component {

// A cell: text, number, boolean, null, or a list or map of those.
using Value = json::Value;

// Names the output form. Compared as exact, case-sensitive text; any value
// other than the first three means a table.
using OutputType = std::string;
inline constexpr std::string_view OutputTypeJSON = "json";
inline constexpr std::string_view OutputTypeYAML = "yaml";
inline constexpr std::string_view OutputTypeListTable = "listtable";
inline constexpr std::string_view OutputTypeTable = "table";

class OutputWriter;

// Receives the text the writer renders.
using Sink = std::function<void(std::string_view text)>;

// Changes a writer while it is being made (see NewOutputWriterWithOptions).
using OutputWriterOption = std::function<void(OutputWriter&)>;

// Makes AddRow store each value's default text form instead of the value.
OutputWriterOption WithAutoStringifyFields();

class OutputWriter {
 public:
  // Appends a copy of the row; an empty list appends an empty row.
  void AddRow(std::vector<Value> values);
  // Replaces the keys whose columns the table leaves out when every row holds
  // an empty text there.
  void MarkDynamicKeys(std::vector<std::string> keys);
  // Writes every row to the stream in the chosen form. Write errors of the
  // stream are ignored; an encoding error is written in place of the output.
  void Render();
  // Replaces the column keys.
  void SetKeys(std::vector<std::string> keys);

 private:
  friend OutputWriter NewOutputWriterWithOptions(Sink, OutputType, const std::vector<OutputWriterOption>&,
                                                 std::vector<std::string>);
  friend OutputWriterOption WithAutoStringifyFields();

  OutputWriter(Sink out, OutputType format, std::vector<std::string> keys)
      : out_(std::move(out)), keys_(std::move(keys)), output_format_(std::move(format)) {}

  void renderJSON();
  void renderYAML();
  void renderListTable();
  void renderTable();
  // The rows as maps from the rewritten keys to the cells.
  std::vector<std::map<std::string, Value>> dataStruct();

  Sink out_;
  std::vector<std::string> keys_;
  std::vector<std::string> dynamic_keys_;
  std::vector<std::vector<Value>> values_;
  OutputType output_format_;
  bool auto_stringify_fields_ = false;
};

// A writer that renders into `out`, with the keys, no rows and no dynamic
// keys; the options are applied in order.
OutputWriter NewOutputWriterWithOptions(Sink out, OutputType type, const std::vector<OutputWriterOption>& options,
                                        std::vector<std::string> keys);
// The same on a stream, which must outlive the writer; each render is
// flushed.
OutputWriter NewOutputWriterWithOptions(std::ostream& out, OutputType type,
                                        const std::vector<OutputWriterOption>& options, std::vector<std::string> keys);

// A value's default text form: text unchanged, numbers in decimal, booleans
// as true or false, null as the empty text, lists and maps as compact JSON.
std::string DefaultText(const Value& value);

}  // namespace dral::component
