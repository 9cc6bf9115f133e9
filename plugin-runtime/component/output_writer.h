// output_writer: prints rows of values as a borderless table, a list table
// (one line per column), JSON or YAML.
//
//   auto writer = component::NewOutputWriterWithOptions(
//       std::cout, component::OutputTypeTable, {}, {"command", "lint"});
//   writer.AddRow({"telemetry", "unexpected flag foo, expected standard flag"});
//   writer.Render();
//   //   COMMAND    LINT
//   //   telemetry  unexpected flag foo, expected standard flag
//
// Cell i of a row belongs to key i; cells beyond the last key are never shown.
// Table and list-table cells show each value's default text form (DefaultText).
// Rendering rewrites the writer's own keys for the form it produces (the table
// drops empty dynamic columns, JSON and YAML lower-case the keys), so a writer
// is meant to be rendered once.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/json/json.h"

namespace component {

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
  friend OutputWriter NewOutputWriterWithOptions(std::ostream&, OutputType, const std::vector<OutputWriterOption>&,
                                                 std::vector<std::string>);
  friend OutputWriterOption WithAutoStringifyFields();

  OutputWriter(std::ostream& out, OutputType format, std::vector<std::string> keys)
      : out_(&out), keys_(std::move(keys)), output_format_(std::move(format)) {}

  void renderJSON();
  void renderYAML();
  void renderListTable();
  void renderTable();
  // The rows as maps from the rewritten keys to the cells.
  std::vector<std::map<std::string, Value>> dataStruct();

  std::ostream* out_;  // not owned; must outlive the writer
  std::vector<std::string> keys_;
  std::vector<std::string> dynamic_keys_;
  std::vector<std::vector<Value>> values_;
  OutputType output_format_;
  bool auto_stringify_fields_ = false;
};

// A writer on `out` (which must outlive it) with the keys, no rows and no
// dynamic keys; the options are applied in order.
OutputWriter NewOutputWriterWithOptions(std::ostream& out, OutputType type,
                                        const std::vector<OutputWriterOption>& options,
                                        std::vector<std::string> keys);

// A value's default text form: text unchanged, numbers in decimal, booleans
// as true or false, null as the empty text, lists and maps as compact JSON.
std::string DefaultText(const Value& value);

}  // namespace component
