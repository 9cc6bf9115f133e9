/*
 * Runs a plugin's standard commands by their command lines and checks what they print, return and
 * write to disk. The fixture holds a descriptor that each test may change first, and a new plugin
 * is made from it for every run. StdoutOf goes through the harness and captures standard output,
 * for the commands that answer there; ExecutePlugin runs the plugin directly and returns its
 * status, for generate-docs, whose result is files. Pages are compared with their full expected
 * text, so a change in the page layout shows up here.
 */
#include "plugin-runtime/plugin/internal/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"
#include "plugin-runtime/plugin/plugin.h"
#include "plugin-runtime/plugin/testing/harness.h"

namespace dral::plugin::internal {
namespace {

namespace fs = std::filesystem;

// Gives act a handler and so makes it runnable, which is why its page has a usage block and the
// one of grp has none.
errors::Status Ok(cli::Command&, const std::vector<std::string>&) { return {}; }

using base::testing::ReadFile;

// The scratch directory as a filesystem path, for the path arithmetic below.
class TempDir {
 public:
  // The TempDir has to be kept alive by the test while its path is in use.
  fs::path path() const { return scratch_.path(); }

 private:
  base::testing::ScratchDir scratch_;
};

// The plugin "tool" with a group holding one runnable command:
//   grp (alias g)        "Group things"
//     act NAME (alias a) "Act on it", flag --force/-f
class StandardCommands : public ::testing::Test {
 protected:
  // Each field has a value of its own, so that a mix-up between fields shows in the JSON and in
  // the printed lines.
  void SetUp() override {
    descriptor = PluginDescriptor{
        .Name = "tool", .Description = "Tool things", .Version = "v1.2.3", .BuildSHA = "abc1234", .Group = "Run"};
  }

  // The plugin as its main would make it; a new one for every run.
  errors::Result<Plugin> MakePlugin() {
    auto made = NewPlugin(descriptor);
    // A failed NewPlugin is passed on to the caller without commands added.
    if (made) AddGroup(*made);
    return made;
  }

  // What its main would add to the plugin.
  static void AddGroup(Plugin& made) {
    auto group = std::make_unique<cli::Command>(cli::CommandOptions{.use = "grp",
                                                                    .aliases = {"g"},
                                                                    .short_description = "Group things",
                                                                    .long_description = "All the group things."});
    // The reference stays good after group is moved: moving the unique_ptr does not move the
    // commands it owns.
    cli::Command& act =
        group->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "act NAME",
                                                                             .aliases = {"a"},
                                                                             .short_description = "Act on it",
                                                                             .example = "tool grp act x",
                                                                             .handler = Ok}));
    // A flag of act itself, to see that options get onto its page and go along when act is mapped
    // elsewhere.
    act.Flags().Add<cli::Bool>("force", 'f', false, "act even when unsure");
    made.AddCommands(std::move(group));
  }

  errors::Status ExecutePlugin(const std::vector<std::string>& args) {
    auto made = MakePlugin();
    EXPECT_TRUE(made.has_value());
    // EXPECT_TRUE records the failure but goes on, and made must not be dereferenced when it holds
    // an error.
    if (!made) return errors::New("no plugin");
    // Error output is appended to err, so a test with several runs finds the text of all of them
    // there.
    made->Cmd->SetErr([this](std::string_view text) { err += text; });
    return made->Execute(args);
  }

  // Runs the command line in the test harness, as the executable would run
  // it; `status` and `err` tell how it ended.
  std::string StdoutOf(const std::vector<std::string>& args) {
    // AddGroup is handed over so that the harness's plugin gets the same commands as MakePlugin's.
    testing::Harness harness(descriptor, AddGroup);
    testing::Outcome run = harness.Run(args);
    // Replaces the text of an earlier run, unlike ExecutePlugin, which appends.
    err = run.err;
    // A nonzero exit status becomes an error carrying the error output, so tests can check success
    // as they do for a direct run.
    status = run.status == 0 ? errors::Status{} : errors::Status(errors::New(run.err));
    return run.out;
  }

  // Shared by all runs of a test: what a command changes in it is still there after the run.
  PluginDescriptor descriptor;
  // Set by StdoutOf; ExecutePlugin returns its status instead.
  errors::Status status;
  std::string err;
};

// The extra words "x" and "y" are ignored, as the handler does not look at its arguments.
TEST_F(StandardCommands, DescribeAndVersionPrintOneLineWhateverTheArguments) {
  EXPECT_EQ(StdoutOf({"describe", "x", "y"}), "Tool things\n");
  EXPECT_TRUE(status.has_value());
  EXPECT_EQ(StdoutOf({"version"}), "v1.2.3\n");
  EXPECT_TRUE(status.has_value());
}

TEST_F(StandardCommands, InfoWithoutCommandMap) {
  descriptor.Hidden = true;
  // The version and the architecture depend on the build, so they are taken from the same
  // functions the command uses. With an empty command map the line has no commandMap key.
  EXPECT_EQ(StdoutOf({"info"}),
            R"({"name":"tool","description":"Tool things","version":"v1.2.3","buildSHA":"abc1234","digest":"",)"
            R"("group":"Run","docURL":"","hidden":true,"completionType":0,"pluginRuntimeVersion":")" +
                getPluginRuntimeVersion() + R"(","binaryArch":")" + std::string(buildinfo::Arch()) + "\"}\n");
}

TEST_F(StandardCommands, InfoFillsTheCommandMapFromTheCommands) {
  // Three cases: both fields filled from the command, a description of its own with the aliases
  // filled in, and a source that names nothing.
  descriptor.CommandMap = {{.SourceCommandPath = "grp act", .DestinationCommandPath = "ops act"},
                           {.SourceCommandPath = "grp", .DestinationCommandPath = "ops", .Description = "Own"},
                           {.SourceCommandPath = "none", .DestinationCommandPath = "x"}};
  const std::string line = StdoutOf({"info"});
  // The third entry stays in the output with an empty description and without an aliases key.
  EXPECT_NE(
      line.find(R"("commandMap":[)"
                R"({"srcPath":"grp act","dstPath":"ops act","overrides":"","description":"Act on it","aliases":["a"]},)"
                R"({"srcPath":"grp","dstPath":"ops","overrides":"","description":"Own","aliases":["g"]},)"
                R"({"srcPath":"none","dstPath":"x","overrides":"","description":""}],)"),
      std::string::npos)
      << line;
  EXPECT_EQ(descriptor.CommandMap[0].Description, "Act on it");  // changed in place
}

TEST_F(StandardCommands, PostInstallWithoutHookSucceedsSilently) {
  // The descriptor has no hook here, which counts as success and not as an error.
  EXPECT_EQ(StdoutOf({"post-install"}), "");
  EXPECT_TRUE(status.has_value());
  EXPECT_EQ(err, "");
}

// The --verbose line as it appears among inherited options; the exact spacing is part of the
// comparison.
const char* const kVerboseLine =
    "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n";

TEST_F(StandardCommands, GenerateDocsWritesOnePagePerDocumentedCommand) {
  TempDir dir;
  // The long form of the flag; other tests use -d.
  ASSERT_TRUE(ExecutePlugin({"generate-docs", "--docs-dir", dir.path().string()}).has_value()) << err;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) files.push_back(entry.path().filename().string());
  // The order of a directory listing is unspecified, so the names are sorted before they are
  // compared.
  std::sort(files.begin(), files.end());
  // The standard commands are hidden and get no page, which leaves the root, the plugin, grp and
  // act.
  EXPECT_EQ(files, (std::vector<std::string>{"dral.md", "dral_tool.md", "dral_tool_grp.md", "dral_tool_grp_act.md"}));

  // SEE ALSO lists the plugin alone, because nothing else was attached to the documentation root.
  EXPECT_EQ(ReadFile(dir.path() / "dral.md"),
            "## dral\n\nThe main DRAL CLI\n\n"
            "### Options\n\n```\n  -h, --help   help for dral\n```\n\n"
            "### SEE ALSO\n\n"
            "* [dral tool](dral_tool.md)\t - Tool things\n\n");
  // A page in the middle of the tree: its parent and its child are both linked, and --verbose is
  // listed as inherited from the plugin's root.
  EXPECT_EQ(ReadFile(dir.path() / "dral_tool_grp.md"),
            "## dral tool grp\n\nGroup things\n\n"
            "### Synopsis\n\nAll the group things.\n\n"
            "### Options\n\n```\n  -h, --help   help for grp\n```\n\n"
            "### Options inherited from parent commands\n\n```\n" +
                std::string(kVerboseLine) +
                "```\n\n"
                "### SEE ALSO\n\n"
                "* [dral tool](dral_tool.md)\t - Tool things\n"
                "* [dral tool grp act](dral_tool_grp_act.md)\t - Act on it\n\n");
  // The title and the usage line start at "dral", but the example is the author's text and is
  // printed unchanged.
  EXPECT_EQ(ReadFile(dir.path() / "dral_tool_grp_act.md"),
            "## dral tool grp act\n\nAct on it\n\n"
            "```\ndral tool grp act NAME [flags]\n```\n\n"
            "### Examples\n\n```\ntool grp act x\n```\n\n"
            "### Options\n\n```\n  -f, --force   act even when unsure\n  -h, --help    help for act\n```\n\n"
            "### Options inherited from parent commands\n\n```\n" +
                std::string(kVerboseLine) +
                "```\n\n"
                "### SEE ALSO\n\n"
                "* [dral tool grp](dral_tool_grp.md)\t - Group things\n\n");
}

TEST_F(StandardCommands, GenerateDocsPlacesMappedCommandsAndHidesAMappedRoot) {
  TempDir dir;
  // The first entry maps the plugin's root itself, by an empty source path; the second takes act
  // out of grp and places it directly under "dral".
  descriptor.CommandMap = {
      {.SourceCommandPath = "", .DestinationCommandPath = "ops tool"},
      {.SourceCommandPath = "grp act", .DestinationCommandPath = "run", .Description = "Run it", .Aliases = {"r"}}};
  ASSERT_TRUE(ExecutePlugin({"generate-docs", "-d", dir.path().string()}).has_value()) << err;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // There is no dral_tool.md: once mapped, the root is hidden and its pages appear below "ops
  // tool". act has two pages, one inside the copied root and one as "run".
  EXPECT_EQ(files, (std::vector<std::string>{"dral.md", "dral_ops.md", "dral_ops_tool.md", "dral_ops_tool_grp.md",
                                             "dral_ops_tool_grp_act.md", "dral_run.md"}));
  // ops was created just to hold "tool" and has no description, so nothing follows its dash.
  EXPECT_EQ(ReadFile(dir.path() / "dral.md"),
            "## dral\n\nThe main DRAL CLI\n\n"
            "### Options\n\n```\n  -h, --help   help for dral\n```\n\n"
            "### SEE ALSO\n\n"
            "* [dral ops](dral_ops.md)\t - \n"
            "* [dral run](dral_run.md)\t - Run it\n\n");
  // The entry's description replaces "Act on it", and the usage line loses NAME with the new use
  // line. The example and the --force flag come along from the source.
  EXPECT_EQ(ReadFile(dir.path() / "dral_run.md"),
            "## dral run\n\nRun it\n\n"
            "```\ndral run [flags]\n```\n\n"
            "### Examples\n\n```\ntool grp act x\n```\n\n"
            "### Options\n\n```\n  -f, --force   act even when unsure\n  -h, --help    help for run\n```\n\n"
            // Under the documentation root nothing is inherited: --verbose belongs to the plugin's root.
            "### SEE ALSO\n\n"
            "* [dral](dral.md)\t - The main DRAL CLI\n\n");
  // The command map was sorted in place, deepest source first.
  EXPECT_EQ(descriptor.CommandMap[0].SourceCommandPath, "grp act");
}

TEST_F(StandardCommands, GenerateDocsNeedsAnExistingDirectory) {
  TempDir dir;
  // A name inside the scratch directory that was not created, so that stat fails in a known way.
  const std::string missing = (dir.path() / "missing").string();
  EXPECT_EQ(ExecutePlugin({"generate-docs", "-d", missing}).error().message(),
            "error reading docs output directory '" + missing +
                "', make sure directory exists or provide docs output directory as input value to '--docs-dir' "
                "flag: stat " +
                missing + ": no such file or directory");
  EXPECT_NE(err.find("  dral tool generate-docs [flags]\n"), std::string::npos) << err;  // usage follows

  // Now the path exists but is a regular file, so the message ends without a stat error.
  const std::string file = (dir.path() / "file").string();
  std::ofstream(file) << "x";
  EXPECT_EQ(ExecutePlugin({"generate-docs", "-d", file}).error().message(),
            "error reading docs output directory '" + file +
                "', make sure directory exists or provide docs output directory as input value to '--docs-dir' "
                "flag");
}

TEST_F(StandardCommands, GenerateDocsReportsAPageThatCannotBeWrittenAndKeepsEarlierPages) {
  TempDir dir;
  // A directory cannot be replaced by renaming a file onto it, so writing this page fails in its
  // last step.
  fs::create_directory(dir.path() / "dral.md");  // the last page written
  auto failed = ExecutePlugin({"generate-docs", "-d", dir.path().string()});
  ASSERT_FALSE(failed.has_value());
  // The message of the failed rename arrives in quotes behind the prefix added by the command.
  EXPECT_EQ(failed.error().message(),
            "error generating docs \"rename " + (dir.path() / "dral.md").string() + ": is a directory\"");
  std::vector<std::string> files;  // no temporary page left behind
  for (const auto& entry : fs::directory_iterator(dir.path())) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // The three pages written before the failure stay, next to the directory that caused it.
  EXPECT_EQ(files, (std::vector<std::string>{"dral.md", "dral_tool.md", "dral_tool_grp.md", "dral_tool_grp_act.md"}));
  EXPECT_TRUE(fs::is_directory(dir.path() / "dral.md"));
}

// Whatever stands at a page's name is replaced by a regular file holding
// the page: nothing is written through a link, and a pipe is not waited on.
TEST_F(StandardCommands, GenerateDocsReplacesWhatStandsAtAPagesName) {
  TempDir dir;
  // The pages get a directory of their own, so that files created beside it through a link can be
  // told apart from them.
  const fs::path docs = dir.path() / "docs";
  const fs::path outside = dir.path() / "outside.md";
  const fs::path page = docs / "dral_tool_grp.md";
  // Each make puts one obstacle in the way of the grp page. The page of 10000 characters would
  // leave a tail behind if it were overwritten without being cut.
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a longer page", [&] { std::ofstream(page) << std::string(10000, 'x'); }},
      {"a link to a file", [&] { fs::create_symlink(outside, page); }},
      {"a dangling link", [&] { fs::create_symlink(dir.path() / "created.md", page); }},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0); }},
      // A temporary page a killed run of this same process id left behind.
      {"a leftover temporary page",
       [&] { std::ofstream(docs / (".dral_tool_grp.md." + std::to_string(::getpid()) + ".tmp")) << "old"; }},
  };
  // A run into an empty directory provides the text that each case has to reproduce.
  TempDir expected;
  ASSERT_TRUE(ExecutePlugin({"generate-docs", "-d", expected.path().string()}).has_value()) << err;
  const std::string want = ReadFile(expected.path() / "dral_tool_grp.md");
  for (const auto& c : cases) {
    // Every case starts with an empty docs directory, so no page or obstacle is left from the one
    // before.
    fs::remove_all(docs);
    fs::create_directory(docs);
    // Written again for each case, so that a change made through the link would show as different
    // text.
    std::ofstream(outside) << "mine\n";
    c.make();
    ASSERT_TRUE(ExecutePlugin({"generate-docs", "-d", docs.string()}).has_value()) << c.name << ": " << err;
    // symlink_status looks at the link itself. With status, a link to a regular file would pass as
    // one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(page))) << c.name;
    EXPECT_EQ(ReadFile(page), want) << c.name;
    EXPECT_EQ(ReadFile(outside), "mine\n") << c.name;
    // The target of the dangling link: it would come into being if the page were written through
    // the link.
    EXPECT_FALSE(fs::exists(dir.path() / "created.md")) << c.name;
    size_t count = 0;  // the four pages and no temporary file
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(docs)) ++count;
    EXPECT_EQ(count, 4u) << c.name;
  }
}

// An empty value has to act like the default, which is a relative path, so the test works from
// inside a scratch directory.
TEST_F(StandardCommands, GenerateDocsWithAnEmptyDirectoryUsesTheDefault) {
  TempDir dir;
  // The working directory belongs to the whole process and has to be put back for the tests that
  // follow.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // First run without the default directory: it is reported as missing and not created by the
  // command.
  auto missing = ExecutePlugin({"generate-docs", "-d", ""});
  fs::create_directories("docs/cli/commands");
  auto written = ExecutePlugin({"generate-docs", "-d", ""});
  // Restored before the first assertion, because a failing ASSERT leaves the test at once.
  fs::current_path(before);
  ASSERT_FALSE(missing.has_value());
  // The message names the default path, which shows that the empty value was replaced before the
  // check.
  EXPECT_TRUE(missing.error().message().starts_with("error reading docs output directory 'docs/cli/commands'"));
  EXPECT_TRUE(written.has_value());
  EXPECT_TRUE(fs::exists(dir.path() / "docs/cli/commands/dral_tool.md"));
}

}  // namespace
}  // namespace dral::plugin::internal
