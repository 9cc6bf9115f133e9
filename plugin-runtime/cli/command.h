// cli/command: the command tree of a command-line program.
//
// A `Command` has a use text ("name [args]"), descriptions, flags, an optional
// handler and children. `Execute` on the root parses the arguments, finds the
// command they name, runs its persistent pre-run hook and handler, answers
// `--help` / `-h` / `help <command>`, and prints failures:
//
//   cli::Command root({.use = "telemetry", .short_description = "Telemetry"});
//   auto& collect = root.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{
//       .use = "collect",
//       .handler = [](cli::Command& cmd, const std::vector<std::string>&) -> errors::Status {
//         auto quiet = cmd.Get<cli::Bool>("quiet");   // sees inherited flags too
//         ...
//       }}));
//   collect.Flags().Add<cli::Bool>("quiet", 'q', false, "disables logging");
//   root.PersistentFlags().Add<cli::Int32>("verbose", 0, "log level");
//   errors::Status st = root.Execute({argv + 1, argv + argc});
//
// Ownership: a parent owns the children given to it as `std::unique_ptr`.
// A command that lives elsewhere (a process-wide object) is attached with
// `AddCommand(Command&)` and stays owned by whoever made it. Either way the
// link is undone safely when one side is destroyed first: a dying parent
// clears its children's parent pointer, a dying child leaves its parent's
// list. Commands are neither copied nor moved (children point at them);
// `Clone` makes a new command with the same settings.
//
// Failures are printed the conventional way: "Error: <message>" on the error
// channel, then the failing command's usage text and one line break (unless
// usage is silenced); an unknown first command word prints
//   Error: unknown command "x" for "root"
//
//   Did you mean this?
//           status
//
//   Run 'root --help' for usage.
// (the suggestion block only when there are suggestions).
//
// Validation is opt-in per command. A positional-argument rule (`.args =
// cli::ExactArgs(1)`, see cli/args.h) and the checks of the flags
// (`Require` in cli/flags.h) run after the flags are parsed and before any
// hook or handler; what they refuse is a usage error, printed like a flag
// that cannot be parsed:
//   Error: accepts 1 arg(s), received 2
//   Usage: ...
// `usage_only_for_usage_errors` keeps the usage text to such errors: a
// failing handler or hook then shows its "Error:" line alone.
// A command without a handler (a group) shows its help page and succeeds
// whatever words follow it, as the host tool's groups do: an `.args` rule
// on it is never checked (`notes note bogus` is the help of `note`).
//
// At execution the root also gets the help command ("help [command]") and a
// hidden "completion" command whose children "bash", "zsh" and "fish" print
// the scripts of cli/completion.h.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/cli/flags.h"
#include "plugin-runtime/errors/errors.h"

namespace dral::cli {

class Command;

// A handler or hook: the command that runs and its words that are not flags.
using Handler = std::function<errors::Status(Command& command, const std::vector<std::string>& args)>;
// Renders the usage text of a command (see `Command::UsageString`).
using UsageFunc = std::function<std::string(const Command& command)>;
// Shows the help page of a command (see `Command::Help`).
using HelpFunc = std::function<void(Command& command)>;
// Checks the words of a command line that are not flags (cli/args.h); the
// error is the message shown after "Error: ".
using PositionalArgs = std::function<errors::Status(const Command& command, const std::vector<std::string>& args)>;
// Receives text a command writes.
using Sink = std::function<void(std::string_view text)>;

// Settings of a new command, for designated initialisers; members in this
// order. Every setting can also be changed later through the setters.
struct CommandOptions {
  std::string use{};  // "name [args]"; the name is the text up to the first space
  std::vector<std::string> aliases{};
  std::string short_description{};
  std::string long_description{};
  std::string example{};
  std::map<std::string, std::string> annotations{};
  bool hidden = false;
  std::string deprecated{};     // non-empty: deprecated, with this explanation
  bool silence_usage = false;   // no usage text after this command's errors
  bool silence_errors = false;  // no "Error:" line for this command's errors
  // Usage text after usage errors only (flags, arguments), not after the
  // errors of the handler or a hook. Set on the root, it holds for the tree.
  bool usage_only_for_usage_errors = false;
  PositionalArgs args{};         // absent: any number of arguments; unused without a handler
  Handler handler{};             // absent: not runnable (shows its help)
  Handler persistent_pre_run{};  // runs before the handler of this command or any below
};

class Command {
 public:
  Command() = default;
  explicit Command(CommandOptions options);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // --- Settings.
  const std::string& Use() const { return options_.use; }
  void SetUse(std::string use);
  // The use text up to its first space.
  std::string_view Name() const;
  const std::vector<std::string>& Aliases() const { return options_.aliases; }
  void SetAliases(std::vector<std::string> aliases) { options_.aliases = std::move(aliases); }
  bool HasAlias(std::string_view word) const;
  const std::string& Short() const { return options_.short_description; }
  void SetShort(std::string text) { options_.short_description = std::move(text); }
  const std::string& Long() const { return options_.long_description; }
  void SetLong(std::string text) { options_.long_description = std::move(text); }
  const std::string& Example() const { return options_.example; }
  void SetExample(std::string text) { options_.example = std::move(text); }
  bool HasExample() const { return !options_.example.empty(); }
  std::map<std::string, std::string>& Annotations() { return options_.annotations; }
  const std::map<std::string, std::string>& Annotations() const { return options_.annotations; }
  bool Hidden() const { return options_.hidden; }
  void SetHidden(bool hidden) { options_.hidden = hidden; }
  const std::string& Deprecated() const { return options_.deprecated; }
  void SetDeprecated(std::string text) { options_.deprecated = std::move(text); }
  bool SilenceUsage() const { return options_.silence_usage; }
  void SetSilenceUsage(bool on) { options_.silence_usage = on; }
  bool SilenceErrors() const { return options_.silence_errors; }
  void SetSilenceErrors(bool on) { options_.silence_errors = on; }
  bool UsageOnlyForUsageErrors() const { return options_.usage_only_for_usage_errors; }
  void SetUsageOnlyForUsageErrors(bool on) { options_.usage_only_for_usage_errors = on; }
  const PositionalArgs& Args() const { return options_.args; }
  void SetArgs(PositionalArgs rule) { options_.args = std::move(rule); }
  const Handler& GetHandler() const { return options_.handler; }
  void SetHandler(Handler handler) { options_.handler = std::move(handler); }
  // Has a handler.
  bool Runnable() const { return static_cast<bool>(options_.handler); }
  const Handler& PersistentPreRun() const { return options_.persistent_pre_run; }
  void SetPersistentPreRun(Handler hook) { options_.persistent_pre_run = std::move(hook); }

  // The name shown in place of this command's name at the start of command
  // paths, use lines, the help flag's text and error hints (meant for the
  // root). `DisplayName()` is the name when none is set; a display name set
  // to the empty text is set, and shows as nothing.
  void SetDisplayName(std::string name) { display_name_ = std::move(name); }
  bool HasDisplayName() const { return display_name_.has_value(); }
  std::string DisplayName() const;

  // --- Tree.
  // Attaches a child owned by this command; returns it.
  Command& AddCommand(std::unique_ptr<Command> child);
  // Attaches a child that stays owned elsewhere (for example a process-wide
  // command object); it must outlive this command or be destroyed first.
  Command& AddCommand(Command& child);
  // Detaches `child`. Returns it when this command owned it, else nullptr.
  std::unique_ptr<Command> RemoveCommand(Command& child);
  Command* Parent() const { return parent_; }
  bool HasParent() const { return parent_ != nullptr; }
  Command& Root();
  const Command& Root() const;
  // Children in order of adding / in name order.
  std::vector<Command*> Commands() const;
  std::vector<Command*> SortedCommands() const;
  bool HasSubCommands() const { return !children_.empty(); }
  // The first child (in order of adding) whose name or alias is `word`.
  Command* FindChild(std::string_view word) const;

  // The help command among this command's children (set by
  // `InitDefaultHelpCmd`, or by `SetHelpCommand` for copies).
  Command* HelpCommand() const { return help_command_; }
  void SetHelpCommand(Command* child) { help_command_ = child; }

  // "root child grandchild", with the root's display name first.
  std::string CommandPath() const;

  // --- Flags.
  // Flags declared on this command only (not persistent); the help flag is
  // added here when the command runs or shows help.
  FlagSet& Flags() { return *flags_; }
  const FlagSet& Flags() const { return *flags_; }
  // Persistent flags declared on this command: accepted by it and every
  // command below it.
  FlagSet& PersistentFlags() { return *persistent_flags_; }
  const FlagSet& PersistentFlags() const { return *persistent_flags_; }
  // Flags() and PersistentFlags() together.
  FlagSet LocalFlags() const;
  // Flags() without those also declared persistent here.
  FlagSet LocalNonPersistentFlags() const;
  // Persistent flags of the ancestors (nearest first) not shadowed by a flag
  // of the same name here.
  FlagSet InheritedFlags() const;
  // Everything this command accepts: LocalFlags() then InheritedFlags().
  FlagSet AllFlags() const;

  // Reading values from AllFlags() (so inherited persistent flags are found).
  template <typename Kind>
  errors::Result<typename Kind::Type> Get(std::string_view name) const {
    return AllFlags().Get<Kind>(name);
  }

  // The help flag of a command that accepts none named "help": "--help",
  // with "-h" unless an accepted flag holds that short form, and the usage
  // "help for " and the display name. Adds it to `flags` (this command's own,
  // or a list made for help pages and completion) and returns it; returns
  // null, adding nothing, when "help" is taken.
  Flag* AddHelpFlagTo(FlagSet& flags) const;
  // Adds the help flag to this command's own flags.
  void InitDefaultHelpFlag() { AddHelpFlagTo(*flags_); }
  // Adds the help command ("help [command]") when this command has children
  // and none is set yet; keeps it attached otherwise.
  void InitDefaultHelpCmd();
  // Adds the shell-completion command ("completion", with one child per
  // shell) when this command has children and no child named "completion".
  void InitDefaultCompletionCmd();
  // The completion command is hidden unless this is turned off (on the root).
  void SetCompletionCommandHidden(bool hidden) { completion_hidden_ = hidden; }

  // --- Help and usage. What the pages read of a command (use line, which
  // children and flags are shown) is kept with the help code.
  // The usage function of this command or its nearest ancestor that has one;
  // the built-in layout when none has.
  void SetUsageFunc(UsageFunc usage) { usage_func_ = std::move(usage); }
  std::string UsageString() const;
  // The help function likewise; the built-in one writes to the output
  // channel the description (long, else short) without trailing white space
  // and an empty line (nothing when both are empty), then the usage text when
  // the command is runnable or has children.
  void SetHelpFunc(HelpFunc help) { help_func_ = std::move(help); }
  void Help();
  // Column widths for listing the children in help: the longest child name
  // and command path, hidden children included, at least 11; taken when the
  // children are added.
  int ChildNameWidth() const { return name_width_; }
  int ChildPathWidth() const { return path_width_; }

  // --- Output. Each channel is this command's sink, else the nearest
  // ancestor's, else the process stream.
  void SetOut(Sink sink) { out_ = std::move(sink); }
  void SetErr(Sink sink) { err_ = std::move(sink); }
  void WriteOut(std::string_view text) const;  // else standard output
  void WriteErr(std::string_view text) const;  // else standard error
  void Print(std::string_view text) const;     // out sink, else standard error

  // --- Running.
  // Runs the tree from the root with `args` (without the program name);
  // returns the executed command's error, after printing it. Help requests
  // succeed. A write to the process's standard output that failed fails
  // the run too: "Error: write /dev/stdout: <cause>" on the error channel.
  errors::Status Execute(const std::vector<std::string>& args);

  struct Found {
    Command* command;
    std::vector<std::string> args;  // the arguments without the command words
  };
  // Finds the command that `args` name, starting here: each word that is not
  // a flag (or a flag's value) and names a child descends into it. From a
  // root with children, a first word that names no child is the error
  // "unknown command %q for %q" with the "Did you mean this?" block.
  errors::Result<Found> Find(const std::vector<std::string>& args);
  // Names of available children close to `word` (edit distance <= 2,
  // ignoring case, or starting with it), in name order.
  std::vector<std::string> SuggestionsFor(std::string_view word) const;

  // A new command with this one's settings, flags (the same flag sets,
  // shared), display name, usage and help functions and sinks; without
  // parent, children or help command.
  std::unique_ptr<Command> Clone() const;

 private:
  struct Child {
    Command* command;
    std::unique_ptr<Command> owned;  // empty when the child is owned elsewhere
  };
  // Execute's work, before standard output is checked.
  errors::Status Run(const std::vector<std::string>& args);
  Command& Attach(Command* child, std::unique_ptr<Command> owned);
  void Forget(const Command* child);
  void RecomputeWidths();

  CommandOptions options_;
  std::optional<std::string> display_name_;
  Command* parent_ = nullptr;
  std::vector<Child> children_;
  Command* help_command_ = nullptr;
  int name_width_ = 11;
  int path_width_ = 11;
  std::shared_ptr<FlagSet> flags_ = std::make_shared<FlagSet>();
  std::shared_ptr<FlagSet> persistent_flags_ = std::make_shared<FlagSet>();
  UsageFunc usage_func_;
  HelpFunc help_func_;
  Sink out_;
  Sink err_;
  bool completion_hidden_ = true;
};

}  // namespace dral::cli
