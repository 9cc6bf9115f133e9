// json: the one JSON encoder of the program.
//
// Every JSON text the program writes comes from here: log values, the upload
// batch, the `info` line and the output writer's JSON form. Strings are always
// escaped the same way: `"` and `\` with a backslash; \b \f \n \r \t; other
// control characters and <, >, & as \u00XX (lower-case hex); U+2028 and U+2029
// as \u2028 and \u2029; each byte that is not part of valid UTF-8 as \ufffd;
// everything else (DEL and non-ASCII included) as is.
//
// Two ways in:
//  - the append primitives, for hot paths that stream straight into a buffer
//    (the upload batch):
//        std::string out;
//        json::AppendString(out, "a<b");            // "a\u003cb"
//        if (auto ok = json::AppendFloat(out, 1e21); !ok) ...   // 1e+21
//  - a small value tree with Marshal / MarshalIndent, for everything else:
//        json::Value v = json::Object{{"name", "telemetry"}, {"hidden", true}};
//        auto text = json::Marshal(v);              // {"name":"telemetry","hidden":true}
//  - Indent, which lays an encoded text out as MarshalIndent would.
//
// Objects keep the order their members are given in; `SortedObject` builds one
// whose members are in ascending byte order of the keys (the order maps take).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plugin-runtime/errors/errors.h"

namespace dral::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

// A JSON value: null, boolean, integer, unsigned integer, float, string, array
// or object.
class Value {
 public:
  using Variant = std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, Array, Object>;

  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<int64_t>(i)) {}
  Value(long i) : v_(static_cast<int64_t>(i)) {}
  Value(long long i) : v_(static_cast<int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<uint64_t>(i)) {}
  Value(unsigned long i) : v_(static_cast<uint64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<uint64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  const Variant& variant() const { return v_; }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(v_);
  }

  bool operator==(const Value&) const = default;

 private:
  Variant v_;
};

// An object from a map: members in ascending byte order of the keys.
Object SortedObject(const std::map<std::string, Value>& members);
// Sorts an object's members by key bytes (stable for equal keys).
void SortMembers(Object& object);

// Compact text: no white space between tokens. Fails only for a float that is
// infinite or NaN ("json: unsupported value: +Inf").
errors::Result<std::string> Marshal(const Value& value);

// Indented text: every element on its own line, starting with `prefix` and
// nested by `indent` per level; empty arrays and objects stay [] and {};
// a colon and a space between key and value.
errors::Result<std::string> MarshalIndent(const Value& value, std::string_view prefix, std::string_view indent);

// A JSON text laid out as MarshalIndent lays out the value it encodes: for a
// document that exists only as text (the upload batch). White space between
// tokens is dropped and the layout made anew; the text is not checked, so
// only valid JSON gives valid JSON.
std::string Indent(std::string_view text, std::string_view prefix, std::string_view indent);

// The JSON text with the terminal controls of errors::FindTerminalControl
// (in the encoder's output only DEL and the C1 controls, U+0080 to U+009F,
// which it leaves as they are) written as \u escapes (\u007f, \u0080 ...
// \u009f): the same document, safe to show on a terminal. The text must be
// valid UTF-8, as the encoder's output is, so that a byte 0xC2 always starts
// a character. A text without them is returned as it came.
std::string EscapeTerminalControls(std::string text);

// --- Append primitives ---------------------------------------------------

// The text as a JSON string, quotes included.
void AppendString(std::string& out, std::string_view text);
void AppendInt(std::string& out, int64_t value);
void AppendUint(std::string& out, uint64_t value);
// The shortest decimal text that reads back as the same double. Plain notation
// for 0 and for magnitudes in [1e-6, 1e21), exponent notation otherwise
// (1e+21, 1.5e-7); integral values have no fraction; -0 stays -0. Infinite and
// NaN values fail and append nothing.
errors::Status AppendFloat(std::string& out, double value);
// The bytes in standard Base64 (RFC 4648 alphabet, "=" padding), without quotes.
void AppendBase64(std::string& out, std::string_view bytes);

}  // namespace dral::json
