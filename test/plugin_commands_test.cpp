// End-to-end tests of the hidden standard commands of the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test/support/e2e.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own fixture object, and so its own `home`. Runs within one test share that
// directory, so files written by one step can be used by the next.
class StandardCommands : public ::testing::Test {
 protected:
  // Passes `args` on unchanged and points HOME at the scratch directory, so the runs of a test
  // work with that home rather than the one of the user who started the tests.
  e2e::Run RunInHome(const std::vector<std::string>& args) {
    return e2e::RunProgram(TELEMETRY_BIN, args, {{"HOME", home.path()}});
  }
  e2e::ScratchDir home;
};

TEST_F(StandardCommands, DescribeVersionAndInfoDescribeThisBuild) {
  // The extra argument must be ignored: the exit code is still 0 and the output is the description
  // alone.
  e2e::Run describe = RunInHome({"describe", "extra"});
  EXPECT_EQ(describe.exit_code, 0);
  EXPECT_EQ(describe.out, "Telemetry for DRAL Workload CLI\n");

  e2e::Run version = RunInHome({"version"});
  EXPECT_EQ(version.exit_code, 0);
  // This has to be an ASSERT, because the lines below build on it. A match proves that the output
  // is not empty and ends in a newline, so `size() - 1` cannot wrap round and cuts off that
  // newline only: "v1.2.3\n" becomes "v1.2.3".
  ASSERT_TRUE(std::regex_match(version.out, std::regex("v[0-9]+(\\.[0-9]+){0,2}[-+.0-9A-Za-z]*\n"))) << version.out;
  const std::string v = version.out.substr(0, version.out.size() - 1);

  e2e::Run info = RunInHome({"info"});
  EXPECT_EQ(info.exit_code, 0);
  EXPECT_EQ(info.err, "");
  // `info` must report the same version that `version` printed, so `v` becomes part of the
  // pattern. The build hash and the runtime version differ between builds and are matched by shape
  // only, while the architecture is fixed to amd64. The raw string closes on a line of its own,
  // which makes the final newline part of the match.
  const std::regex line(R"(\{"name":"telemetry","description":"Telemetry for DRAL Workload CLI","version":")" + v +
                        R"(","buildSHA":"[0-9a-f]{7}","digest":"","group":"Run","docURL":"","completionType":0,)"
                        R"("pluginRuntimeVersion":"[^"]*","binaryArch":"amd64"\}
)");
  EXPECT_TRUE(std::regex_match(info.out, line)) << info.out;
}

TEST_F(StandardCommands, StandardCommandsAreHiddenButRunnable) {
  e2e::Run help = RunInHome({"--help"});
  for (const char* name : {"describe", "version", "info", "lint", "generate-docs", "post-install", "completion"}) {
    // The two spaces before the name and the one after it look for a list entry, so "info" inside
    // a longer word or in running text does not count.
    EXPECT_EQ(help.out.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
  e2e::Run post_install = RunInHome({"post-install"});
  EXPECT_EQ(post_install.exit_code, 0);
  // Joining both streams checks in one comparison that neither received anything.
  EXPECT_EQ(post_install.out + post_install.err, "");
}

TEST_F(StandardCommands, ThePluginPassesItsOwnLint) {
  e2e::Run lint = RunInHome({"lint"});
  EXPECT_EQ(lint.exit_code, 0);
  EXPECT_EQ(lint.out + lint.err, "");
}

// The bash completion script of the real tree, loaded into a real bash:
// commands, aliases and flags are offered, hidden commands are not.
TEST_F(StandardCommands, BashCompletionOffersTheVisibleTree) {
  e2e::Run script = RunInHome({"completion", "bash"});
  ASSERT_EQ(script.exit_code, 0) << script.err;
  const std::string file = home.path() + "/telemetry.bash";
  e2e::WriteFile(file, script.out);
  // Does by hand what bash does when Tab is pressed: it finds the function registered for
  // `telemetry` and calls it with the command, the current word and the previous word, then prints
  // COMPREPLY sorted. "telemetry cua st" gives three words, so COMP_CWORD is 2, the current word
  // "st" and the previous one "cua". `read` drops a trailing space, so an empty word is added for
  // it; "telemetry " then completes word 1. `line` stands in single quotes in the script and must
  // not contain one.
  const auto complete = [&](const std::string& line) {
    // The words of the line, the last one being completed.
    const std::string program = "source " + file +
                                "\n"
                                "COMP_LINE='" +
                                line +
                                "'; read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
                                "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
                                "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); COMP_POINT=${#COMP_LINE}\n"
                                "fn=$(complete -p telemetry | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')\n"
                                "$fn telemetry \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                                "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    return e2e::RunProgram("/bin/bash", {"--norc", "-c", program}, {{"HOME", home.path()}});
  };
  e2e::Run top = complete("telemetry ");
  ASSERT_EQ(top.exit_code, 0) << top.err;
  EXPECT_NE(top.out.find("cli-usage-analytics\n"), std::string::npos) << top.out;
  EXPECT_EQ(top.out.find("info\n"), std::string::npos) << top.out;  // hidden
  // `cua` is accepted in place of `cli-usage-analytics`, and the exact comparison shows that
  // nothing but `status` is offered.
  EXPECT_EQ(complete("telemetry cua st").out, "status\n");
  EXPECT_EQ(complete("telemetry cli-usage-analytics update --opt-").out, "--opt-in\n--opt-out\n");
}

TEST_F(StandardCommands, GenerateDocsWritesThePagesOfTheRealTree) {
  const std::string dir = home.path() + "/docs";
  // The command does not create its output directory, as the next test shows, so it has to exist
  // beforehand.
  fs::create_directory(dir);
  e2e::Run r = RunInHome({"generate-docs", "--docs-dir", dir});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename().string());
  // Directory iteration has no defined order. After sorting, "dral.md" precedes
  // "dral_telemetry.md" because '.' sorts before '_'.
  std::sort(files.begin(), files.end());
  // Comparing the whole list also proves that hidden commands such as `lint` get no page. A page
  // is named after its command path, with underscores for the spaces.
  EXPECT_EQ(files, (std::vector<std::string>{"dral.md", "dral_telemetry.md", "dral_telemetry_cli-usage-analytics.md",
                                             "dral_telemetry_cli-usage-analytics_collect.md",
                                             "dral_telemetry_cli-usage-analytics_status.md",
                                             "dral_telemetry_cli-usage-analytics_update.md"}));
  EXPECT_EQ(e2e::ReadFile(dir + "/dral.md"),
            "## dral\n\nThe main DRAL CLI\n\n"
            "### Options\n\n```\n  -h, --help   help for dral\n```\n\n"
            "### SEE ALSO\n\n* [dral telemetry](dral_telemetry.md)\t - Telemetry for DRAL Workload CLI\n\n");
  EXPECT_EQ(e2e::ReadFile(dir + "/dral_telemetry.md"),
            "## dral telemetry\n\nTelemetry for DRAL Workload CLI\n\n"
            "### Options\n\n```\n"
            "  -h, --help            help for telemetry\n"
            "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"
            "```\n\n"
            "### SEE ALSO\n\n"
            "* [dral](dral.md)\t - The main DRAL CLI\n"
            "* [dral telemetry cli-usage-analytics](dral_telemetry_cli-usage-analytics.md)\t - Manage DRAL CLI "
            "Telemetry and Ostrel's Customer Experience Improvement Program (CEIP) Participation\n\n");
  // `--verbose` belongs to `dral telemetry`, so here it appears among the inherited options,
  // whereas the page above lists it as an option of its own.
  EXPECT_EQ(e2e::ReadFile(dir + "/dral_telemetry_cli-usage-analytics_collect.md"),
            "## dral telemetry cli-usage-analytics collect\n\n"
            "Collects telemetry data and uploads to the central telemetry\n\n"
            "```\ndral telemetry cli-usage-analytics collect [flags]\n```\n\n"
            "### Examples\n\n```\ndral telemetry cli-usage-analytics collect -q\n```\n\n"
            "### Options\n\n```\n"
            "  -h, --help          help for collect\n"
            "  -q, --quiet         disables logging for this command\n"
            "  -t, --timeout int   timeout in seconds for collect command (default 2)\n"
            "```\n\n"
            "### Options inherited from parent commands\n\n```\n"
            "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"
            "```\n\n"
            "### SEE ALSO\n\n"
            "* [dral telemetry cli-usage-analytics](dral_telemetry_cli-usage-analytics.md)\t - Manage DRAL CLI "
            "Telemetry and Ostrel's Customer Experience Improvement Program (CEIP) Participation\n\n");
}

TEST_F(StandardCommands, GenerateDocsWithoutTheDirectoryFails) {
  const std::string dir = home.path() + "/missing";
  e2e::Run r = RunInHome({"generate-docs", "-d", dir});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Only the beginning is compared, because the usage text goes on after these lines. The path
  // occurs twice, once in the message and once in the `stat` error.
  EXPECT_TRUE(r.err.starts_with("Error: error reading docs output directory '" + dir +
                                "', make sure directory exists or provide docs output directory as input value to "
                                "'--docs-dir' flag: stat " +
                                dir +
                                ": no such file or directory\nUsage:\n"
                                "  dral telemetry generate-docs [flags]\n"))
      << r.err;
  // The failed run must not leave the directory behind either.
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
