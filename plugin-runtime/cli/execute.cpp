// Finding the command that the arguments name, running it, and printing
// help and failures.
#include <algorithm>
#include <expected>
#include <optional>

#include "plugin-runtime/base/ascii.h"
#include "plugin-runtime/base/errno_text.h"
#include "plugin-runtime/base/standard_output.h"
#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/cli/completion.h"
#include "plugin-runtime/cli/internal/help_view.h"

namespace dral::cli {

namespace {

// Index of the first word of `args` that is neither a flag nor a flag's
// value, judged with the flags `flags` declares. Words after "--" are never
// command words. An unknown flag is taken to need a value, so that
// "--bogus x" reports the flag rather than an unknown command "x".
std::optional<std::size_t> FirstWord(const std::vector<std::string>& args, const FlagSet& flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return std::nullopt;
    if (arg.empty()) continue;  // an empty argument names no command
    if (arg[0] != '-') return i;
    if (arg.size() == 1) continue;  // "-" alone is no command word
    if (arg.find('=') != std::string::npos) continue;
    bool takes_next = false;
    // The help flag is added only once the command is known; it never takes
    // a value, so "-h word" still finds the command "word" names.
    if (arg[1] == '-') {
      std::string_view name = std::string_view(arg).substr(2);
      const Flag* flag = flags.Lookup(name);
      takes_next = flag == nullptr ? name != "help" : flag->implied_value.empty();
    } else {
      // Grouped short forms: a flag that needs a value takes the rest of the
      // group, or the next argument when it is the last of the group.
      for (std::size_t j = 1; j < arg.size(); ++j) {
        const Flag* flag = flags.ShorthandLookup(arg[j]);
        if (flag == nullptr && arg[j] == 'h') continue;
        if (flag == nullptr || flag->implied_value.empty()) {
          takes_next = j + 1 == arg.size();
          break;
        }
      }
    }
    if (takes_next) ++i;
  }
  return std::nullopt;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

constexpr std::size_t kSuggestionDistance = 2;

enum class Outcome { kRan, kShowHelp };

// "Error: <message>". The message is shown as the command made it: outside
// text in it (typed words, paths, texts read from files) was escaped where it
// went in, and a plugin's own styling stays.
std::string FailureLine(const errors::Error& error) { return "Error: " + error.message() + "\n"; }

}  // namespace

std::vector<std::string> Command::SuggestionsFor(std::string_view word) const {
  std::string typed = base::ToLowerAscii(word);
  std::vector<std::string> out;
  for (const Command* child : SortedCommands()) {
    if (!internal::HelpView(*child).IsAvailableCommand()) continue;
    std::string name = base::ToLowerAscii(child->Name());
    if (EditDistance(typed, name) <= kSuggestionDistance || name.starts_with(typed)) {
      out.emplace_back(child->Name());
    }
  }
  return out;
}

errors::Result<Command::Found> Command::Find(const std::vector<std::string>& args) {
  Command* command = this;
  std::vector<std::string> rest = args;
  while (true) {
    std::optional<std::size_t> word = FirstWord(rest, command->AllFlags());
    if (!word) break;
    Command* child = command->FindChild(rest[*word]);
    if (child == nullptr) break;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*word));
    command = child;
  }
  // Only a root with children rejects a word it does not know; commands
  // further down receive extra words as arguments.
  if (!command->HasParent() && command->HasSubCommands()) {
    if (std::optional<std::size_t> word = FirstWord(rest, command->AllFlags())) {
      const std::string& typed = rest[*word];
      std::string message = "unknown command " + errors::Quote(typed) + " for " + errors::Quote(command->CommandPath());
      std::vector<std::string> suggestions = command->SuggestionsFor(typed);
      if (!suggestions.empty()) {
        message += "\n\nDid you mean this?\n";
        for (const std::string& s : suggestions) message += "\t" + s + "\n";
      }
      return errors::New(std::move(message));
    }
  }
  return Found{command, std::move(rest)};
}

namespace {

// A failed run, and whether the command line itself was wrong (a flag, a
// value or the positional arguments) rather than the work the command did.
struct Failure {
  errors::Error error;
  bool usage_error;
};

std::expected<Outcome, Failure> RunCommand(Command& command, const std::vector<std::string>& args) {
  auto usage_error = [](errors::Error error) { return std::unexpected(Failure{std::move(error), true}); };
  auto run_error = [](errors::Error error) { return std::unexpected(Failure{std::move(error), false}); };
  if (!command.Deprecated().empty()) {
    command.Print("Command " + errors::Quote(command.Name()) + " is deprecated, " + command.Deprecated() + "\n");
  }
  command.InitDefaultHelpFlag();
  FlagSet flags = command.AllFlags();
  auto positional = flags.Parse(args);
  if (!positional) return usage_error(positional.error());
  if (auto help = flags.Get<Bool>("help"); help && *help) return Outcome::kShowHelp;
  if (!command.Runnable()) return Outcome::kShowHelp;
  if (command.Args()) {
    if (auto st = command.Args()(command, *positional); !st) return usage_error(st.error());
  }
  // The nearest persistent pre-run hook, from the command upwards.
  for (Command* c = &command; c != nullptr; c = c->Parent()) {
    if (c->PersistentPreRun()) {
      if (auto st = c->PersistentPreRun()(command, *positional); !st) return run_error(st.error());
      break;
    }
  }
  if (auto st = command.GetHandler()(command, *positional); !st) return run_error(st.error());
  return Outcome::kRan;
}

}  // namespace

errors::Status Command::Execute(const std::vector<std::string>& args) {
  if (parent_ != nullptr) return Root().Execute(args);
  errors::Status ran = Run(args);
  // Whatever the command wrote to the process's standard output must have
  // got there: a lost answer (a full disk, /dev/full, a reader that went
  // away) is a failure like any other, reported once here rather than at
  // every write.
  if (const int err = base::StdoutFailure(); err != 0) {
    errors::Error lost("write /dev/stdout: " + base::ErrnoText(err));
    if (!SilenceErrors()) WriteErr(FailureLine(lost));
    if (ran) return std::unexpected(std::move(lost));
  }
  return ran;
}

errors::Status Command::Run(const std::vector<std::string>& args) {
  InitDefaultHelpCmd();
  InitDefaultCompletionCmd();

  auto found = Find(args);
  if (!found) {
    if (!SilenceErrors()) {
      WriteErr(FailureLine(found.error()));
      WriteErr("Run '" + CommandPath() + " --help' for usage.\n");
    }
    return std::unexpected(found.error());
  }
  Command& command = *found->command;
  auto outcome = RunCommand(command, found->args);
  if (!outcome) {
    const Failure& failure = outcome.error();
    // The root's silence settings hold for the whole tree.
    if (!command.SilenceErrors() && !SilenceErrors()) {
      command.WriteErr(FailureLine(failure.error));
    }
    const bool usage_wanted = failure.usage_error || (!command.UsageOnlyForUsageErrors() && !UsageOnlyForUsageErrors());
    if (usage_wanted && !command.SilenceUsage() && !SilenceUsage()) {
      command.WriteErr(command.UsageString() + "\n");
    }
    return std::unexpected(failure.error);
  }
  if (*outcome == Outcome::kShowHelp) command.Help();
  return {};
}

void Command::InitDefaultHelpCmd() {
  if (!HasSubCommands() || help_command_ != nullptr) return;
  auto help = std::make_unique<Command>(CommandOptions{
      .use = "help [command]",
      .short_description = "Help about any command",
      .long_description = "Help shows the help page of any command.\nType " + DisplayName() +
                          " help followed by the path of a command for its details.",
      .handler = [](Command& self, const std::vector<std::string>& args) -> errors::Status {
        Command& root = self.Root();
        auto target = root.Find(args);
        if (!target) {
          std::string topic;
          for (const std::string& arg : args) topic += (topic.empty() ? "" : " ") + arg;
          self.Print("Unknown help topic " + errors::Quote(topic) + "\n");
          root.Print(root.UsageString());
          return {};
        }
        target->command->InitDefaultHelpFlag();
        target->command->Help();
        return {};
      },
  });
  help_command_ = &AddCommand(std::move(help));
}

void Command::InitDefaultCompletionCmd() {
  if (!HasSubCommands()) return;
  for (const Command* child : Commands()) {
    if (child->Name() == "completion" || child->HasAlias("completion")) return;
  }
  auto completion = std::make_unique<Command>(CommandOptions{
      .use = "completion",
      .short_description = "Generate the autocompletion script for the specified shell",
      .long_description = "Generate the autocompletion script of " + DisplayName() +
                          " for the specified shell.\nSee each sub-command's help for how to use "
                          "the generated script.",
      .hidden = completion_hidden_,
  });
  struct Shell {
    const char* name;
    std::string (*script)(const Command&);
    const char* how;
  };
  static constexpr Shell kShells[] = {
      {"bash", &BashCompletionScript,
       "To load completions in the current shell session:\n\n\tsource <(%s completion bash)\n"},
      {"zsh", &ZshCompletionScript,
       "To load completions in the current shell session:\n\n\tsource <(%s completion zsh)\n"},
      {"fish", &FishCompletionScript,
       "To load completions in the current shell session:\n\n\t%s completion fish | source\n"},
  };
  for (const Shell& shell : kShells) {
    std::string how = shell.how;
    how.replace(how.find("%s"), 2, DisplayName());
    auto script = shell.script;
    completion->AddCommand(std::make_unique<Command>(CommandOptions{
        .use = shell.name,
        .short_description = std::string("Generate the autocompletion script for ") + shell.name,
        .long_description =
            "Generate the autocompletion script for the " + std::string(shell.name) + " shell.\n\n" + how,
        .handler = [script](Command& self, const std::vector<std::string>&) -> errors::Status {
          self.WriteOut(script(self.Root()));
          return {};
        },
    }));
  }
  AddCommand(std::move(completion));
}

}  // namespace dral::cli
