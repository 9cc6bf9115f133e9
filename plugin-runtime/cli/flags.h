// cli/flags: command-line flags and the sets that hold them.
//
// A `FlagSet` declares typed flags (bool, string, int, int32, int64,
// duration, string list), parses GNU-style arguments into them and lists them
// in the help layout (`FlagUsages`). A flag's value lives either in storage
// of the set (read back with `Get<cli::Int32>(...)`) or in a variable of the
// caller bound at declaration (`AddVar`).
//
//   cli::FlagSet flags;
//   int64_t timeout = 0;
//   flags.AddVar<cli::Int64>(timeout, "timeout", 't', 2, "timeout in seconds");
//   flags.Add<cli::Bool>("quiet", 'q', false, "disables logging");
//   auto rest = flags.Parse({"-qt", "5", "file"});     // rest: {"file"}
//   bool quiet = flags.Get<cli::Bool>("quiet").value(); // true; timeout == 5
//
// Accepted forms: `--name=value`, `--name value`, `-n value`, `-nvalue`,
// `-n=value`, grouped booleans (`-qv`), a bare `--name` / `-n` for flags with
// an implied value (every boolean: "true"), and `--` to end the flags. Error
// messages follow the usual wording of command-line tools:
//   unknown flag: --name             unknown shorthand flag: 'x' in -xyz
//   flag needs an argument: --name   flag needs an argument: 't' in -t
//   invalid argument "x" for "-t, --timeout" flag: invalid syntax
// What the user typed shows with its control characters escaped (the value
// in %q form, names with errors::EscapeControls), so that a failure line
// cannot drive the terminal.
//
// A flag may also hold checks of its value (`Require(cli::OneOf({...}))`,
// `cli::InRange`, `cli::AtLeast`, `cli::AtMost`), run when the flag is given;
// a value they refuse fails the same way, with their reason:
//   invalid argument "xml" for "-o, --output" flag: must be one of: table, json, yaml
//   invalid argument "-1" for "--limit" flag: must be at least 0
// The default value is the program's own and is not checked.
//
// Help shows a flag's declared default, "(default "table")", except when it
// is its type's zero value (false, 0, 0s, "", []), which it leaves out. A
// flag whose default the program takes at run time from elsewhere (a
// setting, the environment) is declared with the zero value, says in its
// usage text where the default comes from, and is read with `Changed` to
// tell a given value from none:
//   list.Flags().Add<cli::Int>("limit", 0, "rows to show (default: the setting notes.limit)");
//   //   --limit int   rows to show (default: the setting notes.limit)
//
// Flags are held by `std::shared_ptr`: the sets a command computes (its local,
// inherited or complete flags) share the flag objects with the sets that
// declared them, so a value parsed through one is seen through all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/errors/errors.h"

namespace dral::cli {

// The value of one flag: text in, text out.
class Value {
 public:
  virtual ~Value() = default;
  // The current value as text ("true", "5", "2s", "[a,b]").
  virtual std::string String() const = 0;
  // Parses `text` into the value. The error is the bare reason ("invalid
  // syntax", "value out of range"); the set adds which flag and which text.
  virtual errors::Status Set(std::string_view text) = 0;
  // The type name: "bool", "string", "int", "int32", "int64", "duration",
  // "stringSlice", or a custom value's own name.
  virtual std::string_view Type() const = 0;
};

// The built-in kinds of flag, named in FlagSet's Add<Kind>, AddVar<Kind> and
// Get<Kind>: `Type` holds the value, `kName` is the type name of help and
// errors.
struct Bool {
  using Type = bool;
  static constexpr std::string_view kName = "bool";
};
struct String {
  using Type = std::string;
  static constexpr std::string_view kName = "string";
};
// "int" and "int64" are both 64-bit; help shows both as "int".
struct Int {
  using Type = int64_t;
  static constexpr std::string_view kName = "int";
};
struct Int32 {
  using Type = int32_t;
  static constexpr std::string_view kName = "int32";
};
struct Int64 {
  using Type = int64_t;
  static constexpr std::string_view kName = "int64";
};
// Durations as "300ms", "1.5h", "2h45m" ("ns", "us", "µs", "ms", "s", "m", "h").
struct Duration {
  using Type = std::chrono::nanoseconds;
  static constexpr std::string_view kName = "duration";
};
// A list of texts: each use appends (the first replaces the default), and a
// value holding commas adds one entry per comma-separated part.
struct StringSlice {
  using Type = std::vector<std::string>;
  static constexpr std::string_view kName = "stringSlice";
};

// A check of a flag's value, run once the given text is parsed into it.
// The error is the bare reason ("must be at least 0"); the set adds which
// flag and which text.
using ValueCheck = std::function<errors::Status(const Value& value)>;

// The value (each entry of a string list) is one of `allowed`:
// "must be one of: table, json, yaml".
ValueCheck OneOf(std::vector<std::string> allowed);
// An integer value (int, int32, int64 flags) within bounds, both included:
// "must be between 1 and 100", "must be at least 0", "must be at most 9".
ValueCheck InRange(int64_t min, int64_t max);
ValueCheck AtLeast(int64_t min);
ValueCheck AtMost(int64_t max);

// One flag. Plain data: the declaring calls fill it, the parser sets
// `changed`, help and lint read the rest.
struct Flag {
  std::string name;
  char shorthand = '\0';  // '\0': no short form
  std::string usage;
  std::string default_value;  // the default as text, for help
  std::string implied_value;  // used when given bare; "" = needs a value
  bool hidden = false;        // left out of help and docs
  bool changed = false;       // appeared on the command line
  std::map<std::string, std::vector<std::string>> annotations;
  std::unique_ptr<Value> value;
  std::vector<ValueCheck> checks;  // run in order on each given value

  bool HasShorthand() const { return shorthand != '\0'; }
  // Adds a check; returns the flag for further settings:
  //   flags.Add<cli::Int>("limit", 10, "rows to show").Require(cli::AtLeast(0));
  Flag& Require(ValueCheck check) {
    checks.push_back(std::move(check));
    return *this;
  }
};

class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(FlagSet&&) = default;
  FlagSet& operator=(FlagSet&&) = default;
  // Copies share the flag objects (see the file comment).
  FlagSet(const FlagSet&) = default;
  FlagSet& operator=(const FlagSet&) = default;

  // --- Declaring. Each returns the new flag for further settings
  // (`.hidden = true`, annotations, an implied value). Declaring a name that
  // the set already holds replaces the earlier flag; a short form already
  // taken by another flag of the set is dropped from the new one.
  //   flags.Add<cli::Bool>("quiet", 'q', false, "disables logging");
  //   flags.AddVar<cli::Int64>(timeout, "timeout", 't', 2, "timeout in seconds");
  // Kind is one of the kinds above; without `shorthand` the flag has no
  // short form. AddVar keeps the value in the caller's `target`.
  template <typename Kind>
  Flag& Add(std::string_view name, char shorthand, typename Kind::Type def, std::string_view usage) {
    return Declare<Kind>(nullptr, name, shorthand, std::move(def), usage);
  }
  template <typename Kind>
  Flag& Add(std::string_view name, typename Kind::Type def, std::string_view usage) {
    return Declare<Kind>(nullptr, name, '\0', std::move(def), usage);
  }
  template <typename Kind>
  Flag& AddVar(typename Kind::Type& target, std::string_view name, char shorthand, typename Kind::Type def,
               std::string_view usage) {
    return Declare<Kind>(&target, name, shorthand, std::move(def), usage);
  }
  template <typename Kind>
  Flag& AddVar(typename Kind::Type& target, std::string_view name, typename Kind::Type def, std::string_view usage) {
    return Declare<Kind>(&target, name, '\0', std::move(def), usage);
  }

  // A flag of the caller's own value type. Its default text is the value's
  // `String()` at the time of the call.
  Flag& Add(std::unique_ptr<Value> value, std::string_view name, char shorthand, std::string_view usage);

  // Adds a flag object that another set holds (both then share it), unless
  // the name is already taken. Returns whether it was added.
  bool AddShared(std::shared_ptr<Flag> flag);

  // --- Looking up.
  Flag* Lookup(std::string_view name) const;
  Flag* ShorthandLookup(char shorthand) const;
  bool Has(std::string_view name) const { return Lookup(name) != nullptr; }
  // True when the flag exists and appeared on the command line.
  bool Changed(std::string_view name) const;
  bool AnyChanged() const;
  bool Empty() const { return flags_.empty(); }
  std::size_t Size() const { return flags_.size(); }
  // True when at least one flag is not hidden.
  bool HasAvailableFlags() const;

  // In order of declaration / in name order.
  const std::vector<std::shared_ptr<Flag>>& InDeclarationOrder() const { return flags_; }
  std::vector<Flag*> Sorted() const;

  // --- Reading the value of a flag of that kind by name:
  //   errors::Result<bool> quiet = flags.Get<cli::Bool>("quiet");
  // Errors: "flag accessed but not defined: %s" and "trying to get %s value
  // of flag of type %s".
  template <typename Kind>
  errors::Result<typename Kind::Type> Get(std::string_view name) const;

  // Sets a flag from text as the parser does (marks it changed).
  // Errors: "no such flag -%s" or "invalid argument ..." (file comment).
  errors::Status Set(std::string_view name, std::string_view text);

  // Parses `args`; returns the words that are not flags, in order (everything
  // after `--` included).
  errors::Result<std::vector<std::string>> Parse(const std::vector<std::string>& args);

  // The flag list of help pages and documentation: one line per flag that is
  // not hidden, in name order, e.g.
  //   "  -t, --timeout int   timeout in seconds (default 2)\n"
  //   "      --verbose int32 ..."
  // The usage column is three spaces after the longest left part.
  std::string FlagUsages() const;

 private:
  // The one adder behind Add and AddVar; `target` null keeps the value in
  // the flag. Compiled in flags.cpp for each kind.
  template <typename Kind>
  Flag& Declare(typename Kind::Type* target, std::string_view name, char shorthand, typename Kind::Type def,
                std::string_view usage);
  Flag& Insert(std::unique_ptr<Flag> flag);
  std::vector<std::shared_ptr<Flag>> flags_;
};

}  // namespace dral::cli
