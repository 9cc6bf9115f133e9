// The examples of the installed headers, as a plugin author copies them: the
// install test builds this file against the installed package alone, with
// -Wall -Wextra -Werror, and runs it in a scratch HOME. Each block below is
// the example of the header it names, completed only where the header leaves
// something out ("...", names of the reader's own), and checks what the
// header says it does. Exit status 0 when every claim holds; each one that
// does not is a line on standard error.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin-runtime/cli/args.h"
#include "plugin-runtime/cli/command.h"
#include "plugin-runtime/cli/flags.h"
#include "plugin-runtime/component/output_writer.h"
#include "plugin-runtime/config/storage.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/json/json.h"
#include "plugin-runtime/log/format.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"
#include "plugin-runtime/plugin/descriptor.h"
#include "plugin-runtime/plugin/invocation.h"
#include "plugin-runtime/plugin/lint/lint.h"
#include "plugin-runtime/plugin/output.h"
#include "plugin-runtime/plugin/plugin.h"
#include "plugin-runtime/plugin/testing/harness.h"

namespace {

using namespace dral;  // the headers' examples leave dral:: out

// Check raises this count and main reads it after the last example, so one failed claim does not
// keep the later examples from running.
int failures = 0;

// Callers pass as `claim` either a fixed sentence or the output they really got; the second kind
// puts the wrong value straight into the failure line.
void Check(bool holds, const char* header, const std::string& claim) {
  if (holds) return;
  std::fprintf(stderr, "%s: %s\n", header, claim.c_str());
  ++failures;
}

errors::Status Ok(cli::Command&, const std::vector<std::string>&) { return {}; }

// The handler Ok would succeed, so the failure expected here has to come from the argument check:
// "add a b" hands two arguments to ExactArgs(1).
void CliArgs() {
  cli::Command group(cli::CommandOptions{.use = "note"});
  group.AddCommand(
      std::make_unique<cli::Command>(cli::CommandOptions{.use = "add TEXT", .args = cli::ExactArgs(1), .handler = Ok}));
  std::string err;
  // The sink is set on the group although the error arises in its child. It holds `err` by
  // reference, so `err` has to live until Execute returns.
  group.SetErr([&](std::string_view text) { err += text; });
  const errors::Status st = group.Execute({"add", "a", "b"});
  // Comparing only as far as "Usage:" leaves the usage text free to change without breaking this
  // claim.
  Check(!st && err.starts_with("Error: accepts 1 arg(s), received 2\nUsage:"), "cli/args.h", err);
}

void CliFlags() {
  cli::FlagSet flags;
  int64_t timeout = 0;
  // AddVar ties the flag to a variable of the caller's, while Add below is read back through Get.
  // The parsed 5 differs from both the initial 0 and the default 2, so neither can pass for it.
  flags.AddVar<cli::Int64>(timeout, "timeout", 't', 2, "timeout in seconds");
  flags.Add<cli::Bool>("quiet", 'q', false, "disables logging");
  // In "-qt" the boolean q takes no value, so t follows in the same word and takes the next one,
  // "5". What belongs to no flag, "file", is handed back.
  auto rest = flags.Parse({"-qt", "5", "file"});       // rest: {"file"}
  bool quiet = flags.Get<cli::Bool>("quiet").value();  // true; timeout == 5
  Check(rest && *rest == std::vector<std::string>{"file"} && quiet && timeout == 5, "cli/flags.h",
        "-qt 5 file leaves {\"file\"}, quiet and timeout 5");
}

void CliCommand() {
  bool quiet_seen = false;
  cli::Command root({.use = "telemetry", .short_description = "Telemetry"});
  // The root takes ownership of the new command and returns a reference to it, which is how flags
  // can still be added to `collect` after the pointer is gone.
  auto& collect = root.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "collect", .handler = [&](cli::Command& cmd, const std::vector<std::string>&) -> errors::Status {
        auto quiet = cmd.Get<cli::Bool>("quiet");  // sees inherited flags too
        // The first operand says whether the lookup worked, the second is the flag's value; a
        // failed lookup leaves quiet_seen false and so fails the claim.
        quiet_seen = quiet && *quiet;
        return {};
      }}));
  // The handler above looks the flag up by name when it runs, so registering it after the handler
  // is made is early enough, as long as it happens before Execute.
  collect.Flags().Add<cli::Bool>("quiet", 'q', false, "disables logging");
  // The flag belongs to the root, yet the command line gives it after "collect". Were it not
  // inherited, parsing "--verbose 2" there would fail and `st` with it.
  root.PersistentFlags().Add<cli::Int32>("verbose", 0, "log level");
  errors::Status st = root.Execute({"collect", "-q", "--verbose", "2"});
  Check(st && quiet_seen, "cli/command.h", "collect -q runs the handler with quiet");
}

void OutputWriter() {
  std::string out;
  cli::Command command(cli::CommandOptions{.use = "lint"});
  command.SetOut([&](std::string_view text) { out += text; });
  // Rendered text travels from the writer through command.WriteOut to the SetOut sink and into
  // `out`. The lambda refers to `command`, which must therefore outlive the writer.
  auto writer =
      component::NewOutputWriterWithOptions([&command](std::string_view text) { command.WriteOut(text); },
                                            component::OutputType(component::OutputTypeTable), {}, {"command", "lint"});
  writer.AddRow({"telemetry", "unexpected flag foo, expected standard flag"});
  writer.Render();
  // Cells are padded to the widest of their column, with two spaces before the first column and
  // after each one: COMMAND has 7 characters and telemetry 9, so four spaces follow the heading
  // and two the cell.
  Check(out ==
            "  COMMAND    LINT                                         \n"
            "  telemetry  unexpected flag foo, expected standard flag  \n",
        "component/output_writer.h", out);
}

void Controls() {
  // The escape byte and the bell come out as visible text, while the newline at the end stays a
  // real newline.
  const std::string shown = errors::EscapeControls("bad \x1b]0;x\a flag\n");
  Check(shown == "bad \\x1b]0;x\\a flag\n", "errors/controls.h", shown);
}

// Five characters, where Fits allows at most three: Save gets past its read check and always ends
// in the kTooLarge branch.
errors::Result<std::string> Read() { return std::string(5, 'x'); }
bool Fits(const std::string& text) { return text.size() < 4; }

errors::Status Save() {
  auto text = Read();  // errors::Result<std::string>
  // This test has to come before `*text` is used, since a failed result holds no string.
  if (!text) return errors::Wrap(text.error(), "failed to save");
  if (!Fits(*text)) return errors::New("too big", errors::Kind::kTooLarge);
  return {};  // success
}

void Errors() {
  const errors::Status saved = Save();
  // The claim rests on the error's kind and not on its text, so the message can be reworded
  // freely.
  Check(!saved && saved.error().kind() == errors::Kind::kTooLarge, "errors/errors.h", "Save fails as too big");
}

void Json() {
  std::string out;
  json::AppendString(out, "a<b");  // "a\u003cb"
  Check(out == "\"a\\u003cb\"", "json/json.h", out);
  // The Append functions add to the end of what is there; without this the number would follow the
  // quoted string.
  out.clear();
  if (auto ok = json::AppendFloat(out, 1e21); !ok) Check(false, "json/json.h", "AppendFloat(1e21) fails");
  Check(out == "1e+21", "json/json.h", out);
  // Members are written in the order given here: sorted by name, "hidden" would come before
  // "name".
  json::Value v = json::Object{{"name", "telemetry"}, {"hidden", true}};
  auto text = json::Marshal(v);  // {"name":"telemetry","hidden":true}
  Check(text && *text == R"({"name":"telemetry","hidden":true})", "json/json.h", text ? *text : "fails");
}

void Format() {
  // The %q verb brings its own double quotes, which is why the format has none around it.
  std::string s = logging::Sprintf("Status Code: %d of %q", 200, "batch");
  Check(s == "Status Code: 200 of \"batch\"", "log/format.h", s);
}

void Log() {
  // Only that these build; the lines go to standard error at level 4 and 1,
  // which the default threshold 3 lets through only for the drainer's.
  const errors::Error err = errors::New("no such file");
  logging::V(4).Error(err, "failed to connect to database", {"path", "/tmp/usage.db"});
  // The list alternates keys and values, and a value may be a number as well as a string. An odd
  // count would leave a key without its value.
  logging::V(4).Error(err, "failed to clean data from table", {"table", "t", "rows", 12});
  logging::V(4).Error(std::nullopt, "no cause here");
  logging::LoggerImpl log = logging::NewLogger().V(4).WithName("database_drainer");
  log.Infof("Status Code: %d", 200);
  // The first argument alone becomes the message of the returned error; the comparison below is
  // exact, so neither the cause "no such file" nor the third text may show up in it.
  const errors::Error failed = logging::Failed("failed to connect to database", err, "failed to open database");
  Check(failed.message() == "failed to connect to database", "log/log.h", failed.message());
}

void BuildInfo() {
  plugin::PluginDescriptor descriptor;
  descriptor.Version = std::string(buildinfo::Version);
  descriptor.BuildSHA = std::string(buildinfo::SHA);
  std::string arch(buildinfo::Arch());
  // Both macros come from the compile command, which also compiles the buildinfo source, so the
  // two sides must agree. The architecture is a fixed word: the claim holds on amd64 builds.
  Check(descriptor.Version == PLUGIN_VERSION && descriptor.BuildSHA == PLUGIN_BUILD_SHA && arch == "amd64",
        "plugin/buildinfo/buildinfo.h", descriptor.Version + " " + descriptor.BuildSHA + " " + arch);
}

void Descriptor() {
  plugin::PluginDescriptor descriptor{
      .Name = "telemetry", .Description = "Telemetry", .Version = "v8.0.3", .Group = "Run"};
  // The initializer above sets no PostInstallHook, so the hook checked below comes from these
  // defaults.
  plugin::ApplyDefaultConfig(descriptor);
  const errors::Status ok = plugin::ValidatePlugin(descriptor);
  Check(ok.has_value() && descriptor.PostInstallHook != nullptr, "plugin/descriptor.h", "valid, with a hook");
}

void Invocation() {
  ::setenv("DRAL_CLI_INVOKED_GROUP", "telemetry", 1);
  std::string line;
  // The variable has to be set before this call and is removed right after it, so that the
  // examples that run later do not see it. Without a context `line` stays empty and the claim
  // fails.
  if (auto context = plugin::GetInvocationContext()) line = "dral " + context->CLIInvocationString();
  ::unsetenv("DRAL_CLI_INVOKED_GROUP");
  Check(line == "dral telemetry", "plugin/invocation.h", line);
}

// These settings and notes are kept in files under HOME, so the claims need a fresh one: a second
// run in the same HOME would find the greeting set and more visitors.
void Storage() {
  auto greeting = config::GetPluginSetting("hello", "greeting");
  // Two layers are tested: `greeting` says that the read worked, `*greeting` whether there is a
  // value. A setting that was never made is a success without a value, not an error.
  Check(greeting && !*greeting, "config/storage.h", "no greeting yet");
  if (auto set = config::SetPluginSetting("hello", "greeting", "Hi"); !set) Check(false, "config/storage.h", "set");
  // The callback gets the current value, or nothing if there is none, and returns the one to
  // store; this first call stores "Ada".
  auto added = config::UpdatePluginSetting(
      "hello", "visitors", [](const std::optional<std::string>& visitors) -> errors::Result<std::string> {
        return visitors ? *visitors + ",Ada" : "Ada";
      });
  // This overwrites the result of the first update, but a lost first update would still show, as
  // "Ada" in place of "Ada,Ada".
  added = config::UpdatePluginSetting("hello", "visitors",
                                      [](const std::optional<std::string>& visitors) -> errors::Result<std::string> {
                                        return visitors ? *visitors + ",Ada" : "Ada";
                                      });
  auto visitors = config::GetPluginSetting("hello", "visitors");
  Check(added && visitors && *visitors == "Ada,Ada", "config/storage.h", "two visitors");

  auto dir = config::PluginDataDir("hello");
  if (!dir) return Check(false, "config/storage.h", dir.error().message());
  auto noted = config::UpdateFile(*dir + "/notes.txt",
                                  [](const std::optional<std::string>& notes) -> errors::Result<std::string> {
                                    // A file that does not exist yet counts as empty text, so the
                                    // first note needs no special case.
                                    return notes.value_or("") + "a new note\n";
                                  });
  auto notes = config::LoadFile(*dir + "/notes.txt");
  Check(noted && notes && *notes == "a new note\n", "config/storage.h", "one note");
}

errors::Status List(cli::Command& command, const std::vector<std::string>&) {
  // The format is not named here: it follows the -o flag that SetUp puts on this same command.
  auto writer = plugin::NewOutputWriter(command, {"id", "text"});
  if (!writer) return std::unexpected(writer.error());
  // The id is passed as a number, and the JSON that Harness expects has it without quotes.
  writer->AddRow({1, "buy milk"});
  writer->Render();
  return {};
}

plugin::PluginDescriptor hello{.Name = "hello", .Description = "Greets", .Version = "v1.0.0", .Group = "Run"};

// The plugin of the harness's, plugin's, output's and lint's examples.
void SetUp(plugin::Plugin& made) {
  // The lint run in Harness must print nothing, so a new command or flag word in this plugin may
  // have to be added here.
  lint::AddPluginWords(*made.Cmd,
                       {.Nouns = {"hello", "notes", "note"}, .Verbs = {"greet"}, .GlobalFlags = {"notes-file"}});
  made.AddCommands(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "greet NAME",
      .handler = [](cli::Command& command, const std::vector<std::string>& names) -> errors::Status {
        command.WriteOut("Hello, " + names.at(0) + "!\n");
        return {};
      }}));
  auto group = std::make_unique<cli::Command>(cli::CommandOptions{.use = "note"});
  cli::Command& list =
      group->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "list", .handler = List}));
  plugin::AddOutputFlag(list);
  // Moving the pointer does not move the command it points to, so `list` keeps naming a live
  // object, now owned through `made`.
  made.AddCommands(std::move(group));
}

void Harness() {
  plugin::testing::Harness harness(hello, SetUp);
  plugin::testing::Outcome run = harness.Run({"greet", "Ada"});
  Check(run.status == 0 && run.out == "Hello, Ada!\n" && run.err.empty(), "plugin/testing/harness.h",
        run.out + run.err);
  run = harness.Run({"note", "list", "-o", "json"});
  // The expected JSON ends at the bracket, with no newline after it, unlike the greeting above.
  Check(run.status == 0 && run.out == "[\n  {\n    \"id\": 1,\n    \"text\": \"buy milk\"\n  }\n]", "plugin/output.h",
        run.out + run.err);
  run = harness.Run({"note", "list", "-o", "xml"});
  Check(run.status == 1 && run.err.starts_with("Error: invalid argument \"xml\" for \"-o, --output\" flag: must be one "
                                               "of: table, json, yaml\n"),
        "plugin/output.h", run.err);
  // SetUp adds no "lint" command, so it comes with the plugin itself. Passing means silence on
  // both streams as well as status 0.
  run = harness.Run({"lint"});
  Check(run.status == 0 && run.out.empty() && run.err.empty(), "plugin/lint/lint.h", run.out + run.err);
}

void Plugin() {
  plugin::PluginDescriptor descriptor{
      .Name = "telemetry", .Description = "Telemetry", .Version = "v1.0.0", .Group = "Run"};
  auto made = plugin::NewPlugin(descriptor);
  if (!made) return Check(false, "plugin/plugin.h", made.error().message());
  auto myGroup = std::make_unique<cli::Command>(cli::CommandOptions{.use = "group"});
  made->AddCommands(std::move(myGroup));
  // Only an empty group was added above, so "version" too is a command that the plugin brings
  // along.
  const errors::Status st = made->Execute({"version"});
  Check(st.has_value(), "plugin/plugin.h", "version runs");
}

}  // namespace

// The count is not returned as it is: an exit status keeps only its low eight bits, so 256
// failures would read as success.
int main() {
  CliArgs();
  CliFlags();
  CliCommand();
  OutputWriter();
  Controls();
  Errors();
  Json();
  Format();
  Log();
  BuildInfo();
  Descriptor();
  Invocation();
  Storage();
  Harness();
  Plugin();
  return failures == 0 ? 0 : 1;
}
