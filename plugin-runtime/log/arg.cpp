/*
 * Renders an Arg in two forms, both appended to a buffer the caller owns. The plain form walks a
 * JSON value with a recursive visitor, while the JSON form hands the whole value to json::Marshal.
 * They part on a float that is infinite or NaN: the first writes a word for it, the second returns
 * an error. A caller can thus still print a value that failed to encode.
 */
#include "plugin-runtime/log/arg.h"

#include <cmath>

namespace dral::logging {
namespace {

// Like the compact JSON encoding, but total: a float that JSON cannot hold is
// written as +Inf, -Inf or NaN. `nested` strings are quoted; a top-level
// string is written as it is.
void AppendValueText(std::string& out, const json::Value& value, bool nested) {
  struct Visitor {
    std::string& out;
    bool nested;
    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(int64_t i) const { json::AppendInt(out, i); }
    void operator()(uint64_t u) const { json::AppendUint(out, u); }
    void operator()(double d) const {
      if (std::isnan(d)) {
        out += "NaN";
      } else if (std::isinf(d)) {
        out += d > 0 ? "+Inf" : "-Inf";
      } else {
        (void)json::AppendFloat(out, d);  // finite: cannot fail
      }
    }
    void operator()(const std::string& s) const {
      if (nested) {
        json::AppendString(out, s);
      } else {
        out += s;
      }
    }
    void operator()(const json::Array& a) const {
      out += '[';
      for (size_t i = 0; i < a.size(); ++i) {
        if (i > 0) out += ',';
        // Elements count as nested even when the array itself is top-level, so Array{"a", 1} gives
        // ["a",1] while "a" alone gives a.
        AppendValueText(out, a[i], true);
      }
      out += ']';
    }
    void operator()(const json::Object& o) const {
      out += '{';
      for (size_t i = 0; i < o.size(); ++i) {
        if (i > 0) out += ',';
        json::AppendString(out, o[i].first);
        out += ':';
        AppendValueText(out, o[i].second, true);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out, nested}, value.variant());
}

}  // namespace

// The pointer refers into this Arg, so it must not outlive it or be kept across an assignment to
// it.
const std::string* Arg::AsText() const {
  const auto* value = std::get_if<json::Value>(&v_);
  return value != nullptr && value->is<std::string>() ? &value->as<std::string>() : nullptr;
}

const errors::Error* Arg::AsError() const { return std::get_if<errors::Error>(&v_); }

std::string Arg::Text() const {
  std::string out;
  AppendText(out);
  return out;
}

void Arg::AppendText(std::string& out) const {
  if (const auto* value = std::get_if<json::Value>(&v_)) {
    AppendValueText(out, *value, false);
  } else if (const auto* error = std::get_if<errors::Error>(&v_)) {
    out += error->message();
  } else {
    out += "null";
  }
}

errors::Status Arg::AppendJson(std::string& out) const {
  if (const auto* value = std::get_if<json::Value>(&v_)) {
    // Encoded into a separate string first, so that a failure leaves `out` without a half-written
    // value.
    auto text = json::Marshal(*value);
    if (!text) return text.error();
    out += *text;
  } else if (const auto* error = std::get_if<errors::Error>(&v_)) {
    json::AppendString(out, error->message());
  } else {
    out += "null";
  }
  return {};
}

}  // namespace dral::logging
