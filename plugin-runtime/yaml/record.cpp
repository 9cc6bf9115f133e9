/*
 * Supplies the parts of record decoding and encoding that do not depend on a record's type. A
 * Decoder first walks the whole tree to pair aliases with anchors and set a work budget, and later
 * calls draw on both. The details of a failure stay in the Decoder's members, while the returned
 * status only signals it. As calls return, Within and WithinItem add the path, and Message joins
 * everything into one text. The remaining functions turn scalar text into numbers and back, and
 * order map keys.
 */
#include "plugin-runtime/yaml/record.h"

#include <charconv>
#include <cmath>

#include "plugin-runtime/base/ascii.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/yaml/internal/scalar.h"

namespace dral::yaml {
namespace internal {
namespace {

// Names only the shape of the node, not its text, so a message built by Mismatch gives away no
// value from the document.
std::string_view Describe(const Node& n) {
  switch (n.kind) {
    case Kind::kMapping:
      return "a mapping";
    case Kind::kSequence:
      return "a sequence";
    case Kind::kAlias:
      return "an alias";
    case Kind::kDocument:
      return "a document";
    case Kind::kScalar:
      return n.IsNull() ? "null" : "a scalar";
  }
  return "a node";
}

// std::from_chars stops at an underscore, so digit separators must go before a number is
// converted.
std::string WithoutUnderscores(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '_') out += c;
  }
  return out;
}

// Calls `visit` on `top` and every node below it, in document order,
// without recursion (a deep document must not exhaust the stack).
template <typename Visit>
void ForEachNode(const Node& top, Visit visit) {
  std::vector<const Node*> stack{&top};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    visit(*n);
    // Children are pushed last to first, so the first one is popped next and its whole subtree is
    // visited before its siblings.
    for (auto it = n->content.rbegin(); it != n->content.rend(); ++it) stack.push_back(&*it);
  }
}

}  // namespace

// One walk over the tree: its size sets the budget, and each alias is paired
// with the node its anchor last named before it, in document order.
Decoder::Decoder(const Node& top) {
  std::unordered_map<std::string_view, const Node*> anchors;
  size_t count = 0;
  ForEachNode(top, [&](const Node& n) {
    ++count;
    // A reused anchor name overwrites the earlier entry, which affects only the aliases visited
    // later. A node's anchor is entered before its children are visited, so an alias inside an
    // anchored collection can refer to that same collection.
    if (!n.anchor.empty()) anchors[n.anchor] = &n;
    // The table is keyed by node address, so the tree must stay in place and unchanged while this
    // Decoder is in use.
    if (n.kind == Kind::kAlias) {
      const auto found = anchors.find(n.value);
      if (found != anchors.end()) aliases_[&n] = found->second;
    }
  });
  // Work in proportion to the document, with room for ordinary alias use;
  // expansions beyond it are refused.
  budget_ = 10 * count + 100'000;
}

// Returns null only after recording the failure. An anchor that appears only after the alias
// counts as unknown too, because the constructor pairs an alias with earlier anchors.
const Node* Decoder::Resolve(const Node& node) {
  if (node.kind != Kind::kAlias) return &node;
  const auto found = aliases_.find(&node);
  if (found == aliases_.end()) {
    // Only recorded here: the caller fails on the missing node.
    (void)Fail(node, "unknown anchor " + errors::Quote(node.value) + " referenced");
    return nullptr;
  }
  return found->second;
}

bool Decoder::Spend(size_t nodes) {
  if (nodes > budget_) {
    problem_ = "the document expands through its aliases beyond what can be decoded";
    line_ = column_ = 0;
    path_.clear();
    budget_ = 0;
    return false;
  }
  budget_ -= nodes;
  return true;
}

errors::Status Decoder::Mismatch(const Node& node, std::string_view expected) {
  return Fail(node, "expected " + std::string(expected) + ", found " + std::string(Describe(node)));
}

// An empty problem passes up a failure that Resolve or Spend recorded.
errors::Status Decoder::Fail(const Node& node, std::string problem) {
  // A new problem starts with an empty path, since the keys around it are added only as the calls
  // return.
  if (!problem.empty()) {
    problem_ = std::move(problem);
    line_ = node.line;
    column_ = node.column;
    path_.clear();
  }
  return errors::New("");
}

// Called on the way out of nested values, so the innermost key is stored first. For
// contexts[1].globalOpts.auth, path_ holds auth, globalOpts, [1], contexts.
errors::Status Decoder::Within(errors::Status status, std::string_view key) {
  if (!status) path_.emplace_back(key);
  return status;
}

errors::Status Decoder::WithinItem(errors::Status status, size_t index) {
  if (!status) path_.push_back("[" + std::to_string(index) + "]");
  return status;
}

errors::Error Decoder::Message() const {
  std::string text = "yaml: ";
  if (line_ > 0) text += "line " + std::to_string(line_) + ", column " + std::to_string(column_) + ": ";
  std::string path;
  // Reading backwards puts the outermost key first. An index attaches without a dot, which gives
  // contexts[1] rather than contexts.[1].
  for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
    if (!path.empty() && !it->starts_with("[")) path += '.';
    path += *it;
  }
  // Keys and values come from the document: shown with their controls
  // escaped, so that the message cannot drive a terminal.
  if (!path.empty()) text += errors::EscapeControls(std::move(path)) + ": ";
  text += problem_.empty() ? "cannot decode" : errors::EscapeControls(problem_);
  return errors::Error(std::move(text));
}

// Counts the node itself, so the result is at least 1. An alias adds one, because the walk does
// not follow it to its target.
size_t CountNodes(const Node& node) {
  size_t count = 0;
  ForEachNode(node, [&](const Node&) { ++count; });
  return count;
}

namespace {

// Sign, base prefix (0x, 0o, 0b) and digits of an integer text.
struct IntText {
  bool negative = false;
  int base = 10;
  std::string digits;
};

bool SplitInt(std::string_view text, IntText& out) {
  // Only text that resolves to the integer tag goes on, so the splitting below need not check the
  // form again.
  if (internal::ResolvePlain(text) != kIntTag) return false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    out.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // std::from_chars accepts no base prefix, so it is cut off here and kept as a base: "0x10"
  // becomes base 16 with digits "10", which is 16. A leading zero without x, o or b leaves base
  // 10.
  if (text.size() > 2 && text[0] == '0') {
    const char p = base::ToLowerAscii(text[1]);
    if (p == 'x' || p == 'o' || p == 'b') {
      out.base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      text.remove_prefix(2);
    }
  }
  out.digits = WithoutUnderscores(text);
  return true;
}

}  // namespace

errors::Status ParseSigned(std::string_view text, long long* out) {
  IntText t;
  unsigned long long magnitude = 0;
  if (!SplitInt(text, t)) return errors::New("expected an integer, found a scalar that is not one");
  const auto [end, ec] = std::from_chars(t.digits.data(), t.digits.data() + t.digits.size(), magnitude, t.base);
  // The negative range reaches one further than the positive, so -9223372036854775808 fits while
  // the same magnitude without a sign does not. Working on an unsigned magnitude avoids signed
  // overflow at that end.
  const unsigned long long limit = t.negative ? 1ULL << 63 : (1ULL << 63) - 1;
  if (ec != std::errc() || end != t.digits.data() + t.digits.size() || magnitude > limit) {
    return errors::New("the integer does not fit its field");
  }
  *out = t.negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
  return {};
}

errors::Status ParseUnsigned(std::string_view text, unsigned long long* out) {
  IntText t;
  if (!SplitInt(text, t)) return errors::New("expected an integer, found a scalar that is not one");
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(t.digits.data(), t.digits.data() + t.digits.size(), value, t.base);
  // A minus sign is accepted only on zero: "-0" gives 0, "-1" is refused.
  if (ec != std::errc() || end != t.digits.data() + t.digits.size() || (t.negative && value != 0)) {
    return errors::New("the integer does not fit its field");
  }
  *out = value;
  return {};
}

errors::Status ParseFloat(std::string_view text, double* out) {
  const std::string_view tag = internal::ResolvePlain(text);
  if (tag != kFloatTag && tag != kIntTag) return errors::New("expected a number, found a scalar that is not one");
  std::string_view body = text;
  const bool negative = !body.empty() && body[0] == '-';
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  // These dotted spellings belong to YAML and std::from_chars does not know them, so they are
  // matched by hand.
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    *out = negative ? -HUGE_VAL : HUGE_VAL;
    return {};
  }
  if (body == ".nan" || body == ".NaN" || body == ".NAN") {
    *out = std::nan("");
    return {};
  }
  // Integer text keeps its sign and prefix for ParseSigned, so "0x10" gives 16.0 here as well.
  if (tag == kIntTag) {
    long long v = 0;
    if (auto ok = ParseSigned(text, &v); !ok) return ok;
    *out = static_cast<double>(v);
    return {};
  }
  // The sign is already off, since std::from_chars rejects a leading plus; it is applied again at
  // the end.
  const std::string digits = WithoutUnderscores(body);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = HUGE_VAL;
  } else if (ec != std::errc() || end != digits.data() + digits.size()) {
    return errors::New("expected a number, found a scalar that is not one");
  }
  *out = negative ? -value : value;
  return {};
}

// std::to_chars without a precision writes the shortest text that reads back to the same value,
// which fits easily in the buffer. It writes 2.0 as "2", so ParseFloat has to accept integers.
std::string FormatFloat(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

Node EncodeMapKey(std::string_view key) { return NewScalar(std::string(key)); }

}  // namespace internal

bool NaturalLess(std::string_view a, std::string_view b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text. No conversion is needed, so digit runs of any length cannot overflow.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ei;
      j = ej;
      continue;
    }
    // Comparing as unsigned char puts bytes above 127 after ASCII whether or not plain char is
    // signed.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal but for leading zeros: keep the order strict
}

}  // namespace dral::yaml
