/*
 * Collects rows of values and renders them as a table, a list table, JSON or YAML. Render picks
 * the form, and each renderer builds its complete text in memory before handing it to the sink in
 * a single Write. JSON and YAML share dataStruct, which turns rows into maps from key to value;
 * the two table forms instead turn each cell into text with DefaultText and then ShownCell. Cells
 * are tied to keys by position alone, so whatever drops a key must drop the same position from the
 * rows.
 */
#include "plugin-runtime/component/output_writer.h"

#include <algorithm>
#include <cmath>

#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/base/unicode.h"
#include "plugin-runtime/component/internal/table_layout.h"
#include "plugin-runtime/component/styling.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/yaml/emit.h"
#include "plugin-runtime/yaml/node.h"
#include "plugin-runtime/yaml/record.h"

namespace dral::component {
namespace {

// Calling an empty std::function throws, so a writer made without a sink drops its output here
// instead.
void Write(const Sink& out, std::string_view text) {
  if (out) out(text);
}

// Only a text of length zero counts. A null also shows as nothing in a table, yet it keeps its
// column, unless AddRow has already turned it into text.
bool IsEmptyText(const Value& value) { return value.is<std::string>() && value.as<std::string>().empty(); }

// A column with no rows counts as empty. A row too short to reach the column
// shows a blank cell there, so it counts as empty too.
bool allEmptyColumn(const std::vector<std::vector<Value>>& rows, size_t column) {
  return std::all_of(rows.begin(), rows.end(),
                     [&](const std::vector<Value>& row) { return column >= row.size() || IsEmptyText(row[column]); });
}

// The surviving columns: cell i of a row still belongs to keys[i].
struct Filtered {
  std::vector<std::string> keys;
  std::vector<std::vector<Value>> rows;
};

// Decides by position, so a dynamic key that occurs twice is judged separately for each of its
// columns. With keys a, b, c, where b is dynamic and blank, kept is {0, 2} and the row {"1", "",
// "3"} becomes {"1", "3"}.
Filtered filterDynamicColumns(const std::vector<std::string>& keys, const std::vector<std::string>& dynamic_keys,
                              const std::vector<std::vector<Value>>& rows) {
  std::vector<size_t> kept;
  Filtered result;
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool dynamic = std::find(dynamic_keys.begin(), dynamic_keys.end(), keys[i]) != dynamic_keys.end();
    if (dynamic && allEmptyColumn(rows, i)) continue;
    kept.push_back(i);
    result.keys.push_back(keys[i]);
  }
  result.rows.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<Value> cells;
    for (size_t column : kept) {
      // The kept positions ascend, so a short row only loses cells at its end and the others stay
      // aligned. Cells beyond the last key are dropped too, as no kept position reaches them;
      // otherwise they would add columns without a header.
      if (column < row.size()) cells.push_back(row[column]);
    }
    result.rows.push_back(std::move(cells));
  }
  return result;
}

// Keys for JSON and YAML: spaces become "_", then the key is lower-cased.
std::string RecordKey(std::string_view key) {
  std::string spaced(key);
  std::replace(spaced.begin(), spaced.end(), ' ', '_');
  return base::ToLower(spaced);
}

// Recurses through lists and maps. A mapping's content is one flat list in which key and value
// nodes alternate, so an object with two members gives four entries.
yaml::Node YamlNode(const Value& value) {
  struct Visitor {
    yaml::Node operator()(std::nullptr_t) const { return yaml::NewScalar("null", yaml::kNullTag); }
    yaml::Node operator()(bool b) const { return yaml::NewScalar(b ? "true" : "false", yaml::kBoolTag); }
    yaml::Node operator()(int64_t i) const { return yaml::NewScalar(std::to_string(i), yaml::kIntTag); }
    yaml::Node operator()(uint64_t u) const { return yaml::NewScalar(std::to_string(u), yaml::kIntTag); }
    yaml::Node operator()(double d) const {
      // NaN and the infinities get YAML's own spellings here, which leaves only finite values for
      // AppendFloat.
      if (std::isnan(d)) return yaml::NewScalar(".nan", yaml::kFloatTag);
      if (std::isinf(d)) return yaml::NewScalar(d > 0 ? ".inf" : "-.inf", yaml::kFloatTag);
      std::string text;
      (void)json::AppendFloat(text, d);  // cannot fail for finite values
      return yaml::NewScalar(std::move(text), yaml::kFloatTag);
    }
    yaml::Node operator()(const std::string& s) const { return yaml::NewScalar(s); }
    yaml::Node operator()(const json::Array& a) const {
      yaml::Node list = yaml::NewSequence();
      for (const auto& item : a) list.content.push_back(YamlNode(item));
      return list;
    }
    yaml::Node operator()(const json::Object& o) const {
      yaml::Node map = yaml::NewMapping();
      for (const auto& [key, item] : o) {
        map.content.push_back(yaml::NewScalar(key));
        map.content.push_back(YamlNode(item));
      }
      return map;
    }
  };
  return std::visit(Visitor{}, value.variant());
}

// A cell's text as the terminal may show it. Cells often hold outside text
// (names, messages, values read from files), whose control characters could
// retitle, clear or otherwise drive the terminal: they are escaped as a %q
// placeholder writes them, as JSON and error lines escape theirs (tabs
// stay, as there). Kept too are line breaks, which the layout sets, and complete
// colour sequences (ESC [ digits and semicolons m), which a plugin puts in on
// purpose (component::Bold) and the layout measures as no width.
std::string ShownCell(std::string text) {
  std::string out;
  size_t plain = 0;  // where the run of text not yet copied starts
  // Escapes and appends the pending run, from plain up to end. For "a\nb" the line break flushes
  // "a" and is copied itself, plain becomes 2, and the last flush adds "b".
  const auto flush = [&](size_t end) { out += errors::EscapeControls(text.substr(plain, end - plain)); };
  for (size_t i = 0; i < text.size();) {
    size_t kept = 0;
    if (text[i] == '\n') {
      kept = 1;
    } else if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // For ESC "[1;31m" j stops at the "m", six bytes after i, so kept is 7. Any other ending
      // leaves kept at 0, and the ESC stays in the plain run to be escaped.
      size_t j = i + 2;
      while (j < text.size() && (base::IsDigit(text[j]) || text[j] == ';')) ++j;
      if (j < text.size() && text[j] == 'm') kept = j + 1 - i;
    }
    if (kept == 0) {
      ++i;
      continue;
    }
    flush(i);
    out.append(text, i, kept);
    i += kept;
    plain = i;
  }
  // Each kept piece moves plain past 0, so 0 means that nothing was kept and the whole text can be
  // escaped in one go.
  if (plain == 0) return errors::EscapeControls(std::move(text));
  flush(text.size());
  return out;
}

}  // namespace

// The spellings for NaN and the infinities differ from those in YamlNode: this form is for table
// cells and for rows stored as text.
std::string DefaultText(const Value& value) {
  struct Visitor {
    std::string operator()(std::nullptr_t) const { return {}; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(uint64_t u) const { return std::to_string(u); }
    std::string operator()(double d) const {
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
      std::string out;
      (void)json::AppendFloat(out, d);  // cannot fail for finite values
      return out;
    }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const json::Array& a) const { return Compact(a); }
    std::string operator()(const json::Object& o) const { return Compact(o); }

    // A failure to encode yields the error's message as the text, so the caller gets a string
    // either way.
    static std::string Compact(const Value& v) {
      auto text = json::Marshal(v);
      return text ? *text : text.error().message();
    }
  };
  return std::visit(Visitor{}, value.variant());
}

// The flag is private; the lambda may set it because this function is a friend of the class. It
// affects rows as they are added, not those already stored.
OutputWriterOption WithAutoStringifyFields() {
  return [](OutputWriter& writer) { writer.auto_stringify_fields_ = true; };
}

OutputWriter NewOutputWriterWithOptions(std::ostream& out, OutputType type,
                                        const std::vector<OutputWriterOption>& options, std::vector<std::string> keys) {
  // Wraps the stream as a sink, so that both overloads build the writer in the same way.
  Sink sink = [&out](std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
  };
  return NewOutputWriterWithOptions(std::move(sink), std::move(type), options, std::move(keys));
}

OutputWriter NewOutputWriterWithOptions(Sink out, OutputType type, const std::vector<OutputWriterOption>& options,
                                        std::vector<std::string> keys) {
  OutputWriter writer(std::move(out), std::move(type), std::move(keys));
  for (const auto& option : options) {
    // Empty options are skipped, since calling one would throw.
    if (option) option(writer);
  }
  return writer;
}

void OutputWriter::AddRow(std::vector<Value> values) {
  // The conversion happens on storing, so it shows in every form: the number 5 is a string in JSON
  // and YAML as well, and a null becomes an empty text, which lets a dynamic column be left out.
  if (auto_stringify_fields_) {
    for (auto& value : values) value = DefaultText(value);
  }
  values_.push_back(std::move(values));
}

void OutputWriter::MarkDynamicKeys(std::vector<std::string> keys) { dynamic_keys_ = std::move(keys); }

void OutputWriter::SetKeys(std::vector<std::string> keys) { keys_ = std::move(keys); }

void OutputWriter::Render() {
  if (output_format_ == OutputTypeJSON) {
    renderJSON();
  } else if (output_format_ == OutputTypeYAML) {
    renderYAML();
  } else if (output_format_ == OutputTypeListTable) {
    renderListTable();
  } else {
    renderTable();
  }
}

std::vector<std::map<std::string, Value>> OutputWriter::dataStruct() {
  // Keys that differ at first can become equal here: "A b" and "a_b" both end as "a_b" and then
  // share one member of the record.
  for (auto& key : keys_) key = RecordKey(key);
  std::vector<std::map<std::string, Value>> records;
  records.reserve(values_.size());
  for (const auto& row : values_) {
    std::map<std::string, Value> record;
    // Bounds both sides: surplus cells are ignored, and a row of two cells under three keys gives
    // a record without the third key, not one holding null.
    const size_t cells = std::min(row.size(), keys_.size());
    for (size_t i = 0; i < cells; ++i) record[keys_[i]] = row[i];  // the later of equal keys wins
    records.push_back(std::move(record));
  }
  return records;
}

void OutputWriter::renderJSON() {
  json::Array list;
  // A row without cells still adds an empty object, so the array has one entry for each stored
  // row.
  for (const auto& record : dataStruct()) list.emplace_back(json::SortedObject(record));
  auto text = json::MarshalIndent(list, "", "  ");
  Write(out_, text ? *text : text.error().message());
}

void OutputWriter::renderYAML() {
  yaml::Node list = yaml::NewSequence();
  for (const auto& record : dataStruct()) {
    // Pointers into the record let the members be reordered without copying their values; they
    // stay valid because the record lives until the end of this pass.
    std::vector<const std::pair<const std::string, Value>*> members;
    members.reserve(record.size());
    for (const auto& member : record) members.push_back(&member);
    // The map yields its keys in byte order, and YAML wants NaturalLess order. The stable sort
    // keeps byte order between keys that NaturalLess treats as equal.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto* a, const auto* b) { return yaml::NaturalLess(a->first, b->first); });
    yaml::Node row = yaml::NewMapping();
    for (const auto* member : members) {
      row.content.push_back(yaml::NewScalar(member->first));
      row.content.push_back(YamlNode(member->second));
    }
    list.content.push_back(std::move(row));
  }
  auto text = yaml::Emit(yaml::NewDocument(std::move(list)));
  Write(out_, text ? *text : text.error().message());
}

void OutputWriter::renderListTable() {
  // The 2 leaves room for the colon and one blank: with "id" and "display_name" as the keys, width
  // is 12 + 2 = 14.
  size_t width = 10;
  for (const auto& key : keys_) width = std::max(width, key.size() + 2);
  std::string out;
  for (size_t i = 0; i < keys_.size(); ++i) {
    std::string joined;
    bool first = true;
    for (const auto& row : values_) {
      // A row too short for this key adds neither text nor separator, whereas an empty cell does
      // take its place in the list.
      if (i >= row.size()) continue;
      if (!first) joined += ", ";
      joined += ShownCell(DefaultText(row[i]));
      // A flag is needed because joined may still be empty after the first cell: an empty text
      // followed by "x" must give ", x".
      first = false;
    }
    out += "  ";
    out += Rpad(keys_[i] + ":", static_cast<int>(width));
    out += "   ";
    out += joined;
    out += '\n';
  }
  Write(out_, out);
}

void OutputWriter::renderTable() {
  Filtered filtered = filterDynamicColumns(keys_, dynamic_keys_, values_);
  // Keys and rows are replaced together, so that positions keep matching after columns are
  // dropped.
  keys_ = std::move(filtered.keys);
  values_ = std::move(filtered.rows);
  // This is also reached when all the keys are dynamic and their columns blank, as with no rows at
  // all; the sink is then not called.
  if (keys_.empty()) return;

  std::vector<std::vector<std::string>> cells;
  cells.reserve(values_.size() + 1);
  std::vector<std::string> header;
  header.reserve(keys_.size());
  for (const auto& key : keys_) header.push_back(internal::TitleKey(key));
  cells.push_back(std::move(header));
  for (const auto& row : values_) {
    std::vector<std::string> texts;
    texts.reserve(row.size());
    // Escaping comes before the layout, because it can lengthen a text and the column widths must
    // be measured on what is finally shown.
    for (const auto& value : row) texts.push_back(ShownCell(DefaultText(value)));
    cells.push_back(std::move(texts));
  }
  Write(out_, internal::LayoutTable(cells));
}

}  // namespace dral::component
