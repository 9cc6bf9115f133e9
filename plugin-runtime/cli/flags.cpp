/*
 * Turns the words of a command line into typed flag values and lays flags out for help. A
 * declaration runs through Declare, Add and Insert and ends as one shared object in `flags_`,
 * which the lookups scan. Parse works out which text belongs to which flag and hands it to
 * SetFlag, as FlagSet::Set does too, so both run the same parsing and checks and mark the flag
 * changed. Flags have to be declared before Parse runs, because a name it can't find ends the
 * parse with an error. Get reads a value back and demands the exact kind it was declared with.
 */
#include "plugin-runtime/cli/flags.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/cli/internal/values.h"
#include "plugin-runtime/errors/controls.h"

namespace dral::cli {

namespace {

using internal::BoolValue;
using internal::DurationValue;
using internal::Int32Value;
using internal::Int64Value;
using internal::StringSliceValue;
using internal::StringValue;

std::string QuoteChar(char c) {
  // A single character is quoted the way a character literal is written.
  std::string out = "'";
  // Both characters would be ambiguous between the quotes, so a single quote comes out as '\'' and
  // a backslash as '\\'.
  if (c == '\'' || c == '\\') {
    out += '\\';
    out += c;
  } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    out += "\\x";
    // The cast keeps a byte of 0x80 or above from widening to a negative number where char is
    // signed. The character is one byte, so ESC gives '\x1b', and a UTF-8 letter shows its first
    // byte alone.
    base::AppendHex(out, static_cast<unsigned char>(c), 2);
  } else {
    out += c;
  }
  out += '\'';
  return out;
}

// How a flag is named in "invalid argument" messages.
std::string FlagLabel(const Flag& flag) {
  // Wrapping "-" in std::string matters: a bare literal plus a char would be pointer arithmetic,
  // not joining.
  if (flag.HasShorthand()) return std::string("-") + flag.shorthand + ", --" + flag.name;
  return "--" + flag.name;
}

// The checks read the value object rather than the text, so they have to follow Value::Set. When a
// check refuses, the newly parsed value is already in place, while `changed` keeps the state it
// had before.
errors::Status SetFlag(Flag& flag, std::string_view text) {
  auto refused = [&](const errors::Error& reason) -> errors::Status {
    return errors::New("invalid argument " + errors::Quote(text) + " for " + errors::Quote(FlagLabel(flag)) +
                       " flag: " + reason.message());
  };
  if (auto st = flag.value->Set(text); !st) return refused(st.error());
  // The first refusal ends the loop, so the user sees one reason even when several checks would
  // fail.
  for (const ValueCheck& check : flag.checks) {
    if (auto st = check(*flag.value); !st) return refused(st.error());
  }
  flag.changed = true;
  return {};
}

// The integer a value holds, for the range checks.
errors::Result<int64_t> IntegerOf(const Value& value) {
  // The kind is judged by its name and the number is read from its text, so a caller's own Value
  // that reports "int" and prints a number works as well.
  const std::string_view type = value.Type();
  if (type != Int::kName && type != Int32::kName && type != Int64::kName) {
    return errors::New("a range needs an integer flag, not " + std::string(type));
  }
  // The full int64_t limits make this a plain conversion; the bounds that matter are compared in
  // RangeCheck.
  return internal::ParseInt(value.String(), std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

// Shared by the three integer checks, with both ends included: bounds 1 and 100 accept 1 and 100
// and refuse 0 and 101. On a flag that isn't an integer, the type error from IntegerOf replaces
// `reason`, and it appears when the flag is given, not when the check is attached.
ValueCheck RangeCheck(int64_t min, int64_t max, std::string reason) {
  return [min, max, reason = std::move(reason)](const Value& value) -> errors::Status {
    auto number = IntegerOf(value);
    if (!number) return number.error();
    if (*number < min || *number > max) return errors::New(reason);
    return {};
  };
}

// The default of `flag` counts as its type's zero value (and is then not
// shown in help).
bool DefaultIsZero(const Flag& flag) {
  // Works on the text saved at declaration, so parsing a value never changes whether help shows
  // the default.
  std::string_view type = flag.value->Type();
  const std::string& def = flag.default_value;
  if (type == "bool") return def == "false";
  if (type == "duration") return def == "0" || def == "0s";
  if (type == "int" || type == "int32" || type == "int64") return def == "0";
  if (type == "string") return def.empty();
  // A list prints with its brackets, so an empty one is "[]" and not an empty text.
  if (type == "stringSlice") return def == "[]";
  // For a type name not listed above, such as a caller's own value, any of the usual zero texts
  // counts.
  return def.empty() || def == "false" || def == "0" || def == "<nil>";
}

// The value name shown after the flag and the usage text without the
// back-quotes that marked it.
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.usage;
  std::size_t open = usage.find('`');
  if (open != std::string::npos) {
    std::size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      // In "read from `path` instead" the quotes stand at 10 and 15, so the name is the 4
      // characters from 11. Just the first pair is taken out; later back-quotes stay in the text.
      // With a single back-quote, the type name below is used and the usage is left as it is.
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  // Type names that help shows in another form; the rest as they are.
  static constexpr std::pair<std::string_view, std::string_view> kShownAs[] = {
      {"bool", ""},           {"float64", "float"},       {"int64", "int"},
      {"uint64", "uint"},     {"stringSlice", "strings"}, {"intSlice", "ints"},
      {"uintSlice", "uints"}, {"boolSlice", "bools"},
  };
  const std::string_view type = flag.value->Type();
  std::string name(type);
  for (const auto& [declared, shown] : kShownAs) {
    // The comparison uses `type`, not `name`, so a name already replaced can't be mapped a second
    // time. A bool becomes empty, which makes FlagUsages print no value name.
    if (type == declared) name = shown;
  }
  return {name, usage};
}

}  // namespace

// --- Checks ------------------------------------------------------------------

ValueCheck OneOf(std::vector<std::string> allowed) {
  // Joined once, before `allowed` moves into the lambda, so a refusal just copies the text.
  std::string reason = "must be one of: ";
  for (std::size_t i = 0; i < allowed.size(); ++i) reason += (i == 0 ? "" : ", ") + allowed[i];
  return [allowed = std::move(allowed), reason = std::move(reason)](const Value& value) -> errors::Status {
    auto known = [&](const std::string& text) {
      return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
    };
    // A list is judged entry by entry; its text form "[a,b]" is no entry.
    if (const auto* list = dynamic_cast<const StringSliceValue*>(&value)) {
      // One unknown entry refuses the whole list, including entries gathered from earlier uses of
      // the flag. An empty list passes, since all_of over nothing is true.
      if (std::all_of(list->Get().begin(), list->Get().end(), known)) return {};
      return errors::New(reason);
    }
    // Compares the value's own text, not what was typed, and does so exactly: a different case is
    // a different word.
    if (known(value.String())) return {};
    return errors::New(reason);
  };
}

// A `min` above `max` would leave no number that passes.
ValueCheck InRange(int64_t min, int64_t max) {
  return RangeCheck(min, max, "must be between " + std::to_string(min) + " and " + std::to_string(max));
}

// The side without a bound gets the int64_t limit, which no number can pass, so one comparison
// serves here and in AtMost.
ValueCheck AtLeast(int64_t min) {
  return RangeCheck(min, std::numeric_limits<int64_t>::max(), "must be at least " + std::to_string(min));
}

ValueCheck AtMost(int64_t max) {
  return RangeCheck(std::numeric_limits<int64_t>::min(), max, "must be at most " + std::to_string(max));
}

// --- Declaring -------------------------------------------------------------

Flag& FlagSet::Insert(std::unique_ptr<Flag> flag) {
  // The earlier flag has to go before the short form is tested; otherwise redeclaring "a" with 'x'
  // would find 'x' taken by the old "a" and lose it. The new flag goes to the end of the
  // declaration order, and another set sharing the old object keeps it.
  auto same_name = std::find_if(flags_.begin(), flags_.end(), [&](const auto& f) { return f->name == flag->name; });
  if (same_name != flags_.end()) flags_.erase(same_name);
  if (flag->HasShorthand() && ShorthandLookup(flag->shorthand) != nullptr) flag->shorthand = '\0';
  flags_.push_back(std::shared_ptr<Flag>(std::move(flag)));
  // The reference is to the heap object, so it stays good when the vector grows, and ends when the
  // last set lets go of the flag.
  return *flags_.back();
}

Flag& FlagSet::Add(std::unique_ptr<Value> value, std::string_view name, char shorthand, std::string_view usage) {
  auto flag = std::make_unique<Flag>();
  flag->name = name;
  flag->shorthand = shorthand;
  flag->usage = usage;
  // This and the type test below read `value`, so both must come before it is moved into the flag.
  // The text is a snapshot: help goes on showing the declared default after parsing.
  flag->default_value = value->String();
  // Booleans may be given bare.
  if (value->Type() == "bool") flag->implied_value = "true";
  flag->value = std::move(value);
  return Insert(std::move(flag));
}

bool FlagSet::AddShared(std::shared_ptr<Flag> flag) {
  // Unlike Insert, an existing name wins here. The short form isn't adjusted, because the object
  // belongs to other sets too; if two flags carry the same letter, ShorthandLookup returns the one
  // added first.
  if (Lookup(flag->name) != nullptr) return false;
  flags_.push_back(std::move(flag));
  return true;
}

namespace {

// The value class of each kind; "int" and "int64" share one.
template <typename Kind>
struct ValueOf;
// ValueOf has no general definition, so a kind without a specialization fails to compile.
template <>
struct ValueOf<Bool> {
  using type = BoolValue;
};
template <>
struct ValueOf<String> {
  using type = StringValue;
};
template <>
struct ValueOf<Int> {
  using type = Int64Value;
};
template <>
struct ValueOf<Int64> {
  using type = Int64Value;
};
template <>
struct ValueOf<Int32> {
  using type = Int32Value;
};
template <>
struct ValueOf<Duration> {
  using type = DurationValue;
};
template <>
struct ValueOf<StringSlice> {
  using type = StringSliceValue;
};

}  // namespace

template <typename Kind>
Flag& FlagSet::Declare(typename Kind::Type* target, std::string_view name, char shorthand, typename Kind::Type def,
                       std::string_view usage) {
  auto value = std::make_unique<typename ValueOf<Kind>::type>(target, Kind::kName);
  // Writes the default through Get, bypassing Set, so no check runs and the flag isn't marked
  // changed. It must precede Add, which takes the default text from the value. With a `target`,
  // the caller's variable is overwritten right here: one holding 0 with default 2 reads 2 before
  // any parsing. That variable must outlive the flag.
  value->Get() = std::move(def);
  return Add(std::move(value), name, shorthand, usage);
}

// --- Looking up ------------------------------------------------------------

Flag* FlagSet::Lookup(std::string_view name) const {
  // Names match whole and by case; "--time" does not find "timeout".
  for (const auto& flag : flags_) {
    if (flag->name == name) return flag.get();
  }
  return nullptr;
}

Flag* FlagSet::ShorthandLookup(char shorthand) const {
  // '\0' marks a flag without a short form, so searching for it would return the first such flag.
  if (shorthand == '\0') return nullptr;
  for (const auto& flag : flags_) {
    if (flag->shorthand == shorthand) return flag.get();
  }
  return nullptr;
}

bool FlagSet::Changed(std::string_view name) const {
  const Flag* flag = Lookup(name);
  // An unknown name reads as not changed rather than as an error.
  return flag != nullptr && flag->changed;
}

bool FlagSet::AnyChanged() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& f) { return f->changed; });
}

bool FlagSet::HasAvailableFlags() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& f) { return !f->hidden; });
}

std::vector<Flag*> FlagSet::Sorted() const {
  std::vector<Flag*> sorted;
  sorted.reserve(flags_.size());
  for (const auto& flag : flags_) sorted.push_back(flag.get());
  // Insert and AddShared keep names unique within a set, so the order has no ties. It goes by
  // bytes, which puts capitals before small letters.
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return sorted;
}

// --- Reading values --------------------------------------------------------

template <typename Kind>
errors::Result<typename Kind::Type> FlagSet::Get(std::string_view name) const {
  const Flag* flag = Lookup(name);
  if (flag == nullptr) return errors::New("flag accessed but not defined: " + std::string(name));
  const auto* value = dynamic_cast<const typename ValueOf<Kind>::type*>(flag->value.get());
  // Both tests are needed. Int and Int64 share a value class, so the cast alone would let
  // Get<Int64> read an "int" flag; the name alone would accept a caller's own class that calls
  // itself "int".
  if (value == nullptr || flag->value->Type() != Kind::kName) {
    return errors::New("trying to get " + std::string(Kind::kName) + " value of flag of type " +
                       std::string(flag->value->Type()));
  }
  return value->Get();
}

errors::Status FlagSet::Set(std::string_view name, std::string_view text) {
  Flag* flag = Lookup(name);
  if (flag == nullptr) return errors::New("no such flag -" + std::string(name));
  return SetFlag(*flag, text);
}

// --- Parsing ---------------------------------------------------------------

errors::Result<std::vector<std::string>> FlagSet::Parse(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The length test also makes an empty argument a word, and it ensures that arg[1] exists
    // below.
    if (arg.size() < 2 || arg[0] != '-') {  // a word, or "-" alone
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (arg[1] == '-') {
      // --name, --name=value, --name value
      std::string_view body = std::string_view(arg).substr(2);
      // Catches "---x" and "--=v", where no name could start.
      if (body.empty() || body[0] == '-' || body[0] == '=') {
        return errors::New("bad flag syntax: " + errors::EscapeControls(arg));
      }
      // The first '=' splits, so "--name=a=b" gives the value "a=b". Without one, `eq` is npos and
      // the name is the whole body.
      std::size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* flag = Lookup(name);
      if (flag == nullptr) return errors::New("unknown flag: --" + errors::EscapeControls(std::string(name)));
      std::string_view value;
      // Finding '=' is what counts, not the text after it: "--name=" sets an empty value. A flag
      // with an implied value doesn't reach for the next word, so "--quiet false" leaves "false"
      // as a positional word.
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (!flag->implied_value.empty()) {
        value = flag->implied_value;
      } else if (i + 1 < args.size()) {
        value = args[++i];  // the next word is the value, whatever it looks like
      } else {
        return errors::New("flag needs an argument: --" + std::string(name));
      }
      // The first failure ends the parse; flags handled before it keep their new values.
      if (auto st = SetFlag(*flag, value); !st) return st.error();
      continue;
    }
    // One or more short forms: -abc, -t5, -t 5, -t=5.
    std::string_view shorts = std::string_view(arg).substr(1);
    // `shorts` holds the letters still to be read. For "-qt4", 'q' uses its implied value and
    // leaves "t4"; then 't' takes "4" and nothing is left.
    while (!shorts.empty()) {
      char c = shorts[0];
      Flag* flag = ShorthandLookup(c);
      if (flag == nullptr) {
        return errors::New("unknown shorthand flag: " + QuoteChar(c) + " in -" +
                           errors::EscapeControls(std::string(shorts)));
      }
      std::string_view value;
      std::string_view rest = shorts.substr(1);
      // Tested before the implied value so that "-q=false" works; otherwise 'q' would become true
      // and '=' would be looked up as a flag.
      if (!rest.empty() && rest[0] == '=') {
        value = rest.substr(1);
        rest = {};
      } else if (!flag->implied_value.empty()) {
        value = flag->implied_value;
      } else if (!rest.empty()) {
        // A flag that needs a value takes the whole remainder, even if it looks like more flags:
        // "-tq" offers "q" to 't'.
        value = rest;
        rest = {};
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return errors::New("flag needs an argument: " + QuoteChar(c) + " in -" +
                           errors::EscapeControls(std::string(shorts)));
      }
      if (auto st = SetFlag(*flag, value); !st) return st.error();
      shorts = rest;
    }
  }
  return positional;
}

// --- Help ------------------------------------------------------------------

std::string FlagSet::FlagUsages() const {
  // Rows are collected first and printed later, because the usage column depends on the widest
  // left part.
  struct Line {
    std::string left;
    std::string rest;
  };
  std::vector<Line> lines;
  std::size_t widest = 0;
  for (const Flag* flag : Sorted()) {
    if (flag->hidden) continue;
    Line line;
    if (flag->HasShorthand()) {
      line.left = std::string("  -") + flag->shorthand + ", --" + flag->name;
    } else {
      // Six blanks match the width of "  -t, ", so long names line up whether or not a short form
      // precedes them.
      line.left = "      --" + flag->name;
    }
    auto [value_name, usage] = UnquoteUsage(*flag);
    if (!value_name.empty()) line.left += " " + value_name;
    if (!flag->implied_value.empty()) {
      std::string_view type = flag->value->Type();
      if (type == "string") {
        line.left += "[=\"" + flag->implied_value + "\"]";
      } else if (type == "bool") {
        // Add gives each bool the implied value "true", so just a different one, such as "false",
        // is worth showing.
        if (flag->implied_value != "true") line.left += "[=" + flag->implied_value + "]";
      } else if (type == "count") {
        if (flag->implied_value != "+1") line.left += "[=" + flag->implied_value + "]";
      } else {
        line.left += "[=" + flag->implied_value + "]";
      }
    }
    widest = std::max(widest, line.left.size());
    line.rest = std::move(usage);
    if (!DefaultIsZero(*flag)) {
      line.rest += " (default ";
      line.rest += flag->value->Type() == "string" ? errors::Quote(flag->default_value) : flag->default_value;
      line.rest += ')';
    }
    lines.push_back(std::move(line));
  }
  // With "  -h, --help" (12) and "      --verbose int32" (21), the column is 24, so the rows are
  // padded by 12 and 3 blanks.
  const std::size_t column = widest + 3;
  const std::string indent(column, ' ');
  std::string out;
  for (const Line& line : lines) {
    out += line.left;
    out.append(column - line.left.size(), ' ');
    // Continuation lines of a multi-line usage text start at the usage column.
    std::size_t start = 0;
    while (true) {
      std::size_t nl = line.rest.find('\n', start);
      if (nl == std::string::npos) {
        out.append(line.rest, start);
        break;
      }
      // The +1 copies the newline as well, so the indent lands on the next line. The last piece
      // has no newline of its own and gets it after the loop.
      out.append(line.rest, start, nl - start + 1);
      out += indent;
      start = nl + 1;
    }
    out += '\n';
  }
  return out;
}

// --- Each kind's adder and getter, compiled here once ----------------------

#define TELEMETRY_FLAG_KIND(Kind)                                                                           \
  template Flag& FlagSet::Declare<Kind>(Kind::Type*, std::string_view, char, Kind::Type, std::string_view); \
  template errors::Result<Kind::Type> FlagSet::Get<Kind>(std::string_view) const
// Declare and Get have their bodies in this file, so other files can link just the kinds listed
// here. A new kind needs its struct in the header, a ValueOf specialization and a line in this
// list.
TELEMETRY_FLAG_KIND(Bool);
TELEMETRY_FLAG_KIND(String);
TELEMETRY_FLAG_KIND(Int);
TELEMETRY_FLAG_KIND(Int32);
TELEMETRY_FLAG_KIND(Int64);
TELEMETRY_FLAG_KIND(Duration);
TELEMETRY_FLAG_KIND(StringSlice);
#undef TELEMETRY_FLAG_KIND

}  // namespace dral::cli
