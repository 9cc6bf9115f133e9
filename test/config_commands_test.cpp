// End-to-end tests of `status` and `update`: the real executable in a scratch
// HOME, on configuration files written the way the host tool writes them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "test/support/e2e.h"

namespace {

using e2e::kOptedIn;
using e2e::kOptedOut;
using e2e::kOptInDone;
using e2e::kOptOutDone;

// A configuration as the host tool writes it: contexts with credentials,
// feature flags, discovery sources, certificates, unknown keys, comments
// everywhere, flow sections, quoted and plain scalars.
constexpr const char* kHostConfig = R"(# Client configuration written by the host tool
contexts:
    - name: prod # the production endpoint
      contextType: tarnwell
      globalOpts:
          endpoint: https://prod.example.com
          auth:
              issuer: https://issuer.example.com
              userName: ann
              permissions: [read, write]
              accessToken: SECRET-ACCESS-TOKEN
              IDToken: SECRET-ID-TOKEN
              refresh_token: SECRET-REFRESH-TOKEN
              expiration: 2026-12-15T10:20:30Z
              type: id-token
      additionalMetadata: {project: "p1", tier: 2}
    - name: 'dev'
      contextType: kubernetes
      clusterOpts:
          endpoint: https://dev.example.com
          path: /home/ann/.kube/config
          context: dev-admin
currentContext:
    kubernetes: dev
    tarnwell: prod
clientOptions:
    features:
        global:
            context-target-v2: "true"
        inventory:
            beta: 'false'
    env:
        EDITOR: vi
        PAGER: "less -R"
cli:
    # identity of this installation
    cliId: 5f2b9a1e-0c77-4d0a-8c3e-2f7d5b1a9e44
    ceipOptIn: "false" # asked at first run
    telemetry:
        source: /home/ann/.config/dral/cli_usage.db
    discoverySources:
        - oci:
              name: default
              image: registry.example.com/plugins/inventory:latest
        - local:
              name: dev
              path: /opt/plugins
certs:
    - host: registry.example.com
      caCertData: LS0tLS1CRUdJTi==
      insecure: "false"
      skipCertVerify: "false"
unknownTopLevel:
    nested: {keep: me}
    list: [1, 2, 3]
# trailing comment
)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class ConfigCommandsTest : public ::testing::Test {
 protected:
  std::string ConfigDir() const { return home_.path() + "/.config/dral"; }
  std::string ConfigPath() const { return ConfigDir() + "/config.yaml"; }

  e2e::Run Run(std::vector<std::string> args, e2e::Env extra = {}) const {
    std::vector<std::string> full = {"cli-usage-analytics"};
    full.insert(full.end(), args.begin(), args.end());
    e2e::Env env = {{"HOME", home_.path()}};
    for (auto& [k, v] : extra) env[k] = v;
    return e2e::RunProgram(TELEMETRY_BIN, full, env);
  }
  e2e::Run Status(e2e::Env extra = {}) const { return Run({"status"}, std::move(extra)); }

  void WriteConfig(const std::string& text) const { e2e::WriteFile(ConfigPath(), text); }
  std::string ReadConfig() const { return e2e::ReadFile(ConfigPath()); }

  e2e::ScratchDir home_;
};

TEST_F(ConfigCommandsTest, WithoutAConfigurationFile) {
  // Reading takes the lock, which creates the directory and the lock file,
  // but no configuration file.
  e2e::Run status = Status();
  EXPECT_EQ(status.exit_code, 1);
  EXPECT_EQ(status.out, "");
  EXPECT_TRUE(status.err.starts_with("Error: failed to get telemetry status\n")) << status.err;
  EXPECT_TRUE(e2e::Exists(ConfigDir() + "/.dral.lock"));
  EXPECT_FALSE(e2e::Exists(ConfigPath()));
  struct stat st;
  ASSERT_EQ(::stat(ConfigDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  e2e::Run optIn = Run({"update", "--opt-in"});
  EXPECT_EQ(optIn.exit_code, 0) << optIn.err;
  EXPECT_EQ(optIn.out, kOptInDone);
  EXPECT_EQ(optIn.err, "");
  EXPECT_EQ(ReadConfig(), "cli:\n    ceipOptIn: \"true\"\n");
  ASSERT_EQ(::stat(ConfigPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Status().out, kOptedIn);

  e2e::Run opt_out = Run({"update", "--opt-out"});
  EXPECT_EQ(opt_out.out, kOptOutDone);
  EXPECT_EQ(ReadConfig(), "cli:\n    ceipOptIn: \"false\"\n");
  EXPECT_EQ(Status().out, kOptedOut);
}

TEST_F(ConfigCommandsTest, UpdateChangesOnlyTheOptIn) {
  WriteConfig(kHostConfig);
  EXPECT_EQ(Status().out, kOptedOut);

  e2e::Run run = Run({"update", "--opt-in"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kOptInDone);
  EXPECT_EQ(ReadConfig(), Replace(kHostConfig, "ceipOptIn: \"false\"", "ceipOptIn: \"true\""));
  EXPECT_EQ(Status().out, kOptedIn);

  run = Run({"update", "--opt-out"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadConfig(), kHostConfig);
}

TEST_F(ConfigCommandsTest, UpdateAppendsWhatIsMissing) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      // cli without ceipOptIn: the key goes last in cli.
      {"# head\ncli:\n    cliId: abc # id\nother: {a: 1}\n",
       "# head\ncli:\n    cliId: abc # id\n    ceipOptIn: \"true\"\nother: {a: 1}\n"},
      // no cli: appended as the last root key.
      {"contexts: []\ncurrentContext: {}\n", "contexts: []\ncurrentContext: {}\ncli:\n    ceipOptIn: \"true\"\n"},
      // keys differ by case.
      {"CLI:\n    ceipOptIn: \"false\"\n", "CLI:\n    ceipOptIn: \"false\"\ncli:\n    ceipOptIn: \"true\"\n"},
      // a flow cli becomes block; other flow sections stay.
      {"cli: {cliId: abc, ceipOptIn: 'false'}\nenv: {A: b}\n",
       "cli:\n    cliId: abc\n    ceipOptIn: \"true\"\nenv: {A: b}\n"},
      // a plain boolean stays a plain boolean.
      {"cli:\n    ceipOptIn: false\n", "cli:\n    ceipOptIn: true\n"},
      // comments only, blank lines only, empty.
      {"# just a comment\n", "# just a comment\n\ncli:\n    ceipOptIn: \"true\"\n"},
      {"\n\n", "cli:\n    ceipOptIn: \"true\"\n"},
      {"", "cli:\n    ceipOptIn: \"true\"\n"},
      // a value longer than any line width stays on one line.
      {"cli:\n    cliId: " + std::string(300, 'x') + "\n",
       "cli:\n    cliId: " + std::string(300, 'x') + "\n    ceipOptIn: \"true\"\n"},
  };
  for (const auto& c : cases) {
    WriteConfig(c.in);
    e2e::Run run = Run({"update", "--opt-in"});
    EXPECT_EQ(run.exit_code, 0) << c.in << run.err;
    EXPECT_EQ(ReadConfig(), c.want) << c.in;
    EXPECT_EQ(Status().out, kOptedIn) << c.in;
  }
}

// Whatever kind of scalar the file held, status agrees with update after it.
// Scalars and flow sections that the update does not touch keep the style
// they were written in: a plain scalar with a tab, a single-quoted one with a
// line separator, flow collections with comments inside.
TEST_F(ConfigCommandsTest, UpdateKeepsTheStyleOfWhatItDoesNotTouch) {
  const std::string kept[] = {
      "other: x\ty\n",
      "quoted: 'first\u2028second'\n",
      "flow: [a, b, # about b\n    c]\n",
      "map: {a: 1, # one\n    # before b\n    b: 2 # two\n    }\n",
  };
  for (const std::string& text : kept) {
    WriteConfig(text + "cli:\n    ceipOptIn: \"false\"\n");
    e2e::Run run = Run({"update", "--opt-in"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ReadConfig(), text + "cli:\n    ceipOptIn: \"true\"\n");
  }
}

TEST_F(ConfigCommandsTest, UpdateWinsOverAnyStoredScalar) {
  for (const char* stored : {"", "~", "null", "1", "0", "yes", "!!str x", "!custom x", "'TRUE'", "2001-12-14"}) {
    for (const char* flag : {"--opt-in", "--opt-out"}) {
      WriteConfig(std::string("cli:\n    ceipOptIn: ") + stored + "\n");
      e2e::Run run = Run({"update", flag});
      ASSERT_EQ(run.exit_code, 0) << stored << run.err;
      EXPECT_EQ(Status().out, std::string(flag) == "--opt-in" ? kOptedIn : kOptedOut) << stored << " " << flag;
    }
  }
}

TEST_F(ConfigCommandsTest, StatusReadsTheStoredText) {
  const struct {
    const char* stored;
    const char* out;  // nullptr: fails
  } cases[] = {
      {"\"true\"", kOptedIn}, {"\"1\"", kOptedIn},      {"True", kOptedIn}, {"TRUE", kOptedIn},
      {"t", kOptedIn},        {"\"false\"", kOptedOut}, {"0", kOptedOut},   {"''", kOptedOut},
      {"", kOptedOut},        {"yes", nullptr},         {"tRUE", nullptr},  {"\" true\"", nullptr},
  };
  for (const auto& c : cases) {
    WriteConfig(std::string("cli:\n    ceipOptIn: ") + c.stored + "\n");
    e2e::Run run = Status();
    if (c.out == nullptr) {
      EXPECT_EQ(run.exit_code, 1) << c.stored;
      EXPECT_EQ(run.out, "") << c.stored;
      EXPECT_TRUE(run.err.starts_with("Error: failed to get telemetry status\n")) << run.err;
    } else {
      EXPECT_EQ(run.exit_code, 0) << c.stored << run.err;
      EXPECT_EQ(run.out, c.out) << c.stored;
    }
  }
  WriteConfig("cli:\n    cliId: x\n");
  EXPECT_EQ(Status().out, kOptedOut);
}

TEST_F(ConfigCommandsTest, UpdateFlagForms) {
  WriteConfig(kHostConfig);

  // No flag: the help page, nothing written.
  e2e::Run help = Run({"update"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("dral telemetry cli-usage-analytics update --opt-in"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--opt-out"), std::string::npos);
  EXPECT_EQ(ReadConfig(), kHostConfig);

  // Only an inherited flag: not the help case, and nothing to do.
  e2e::Run verbose = Run({"update", "--verbose", "2"});
  EXPECT_EQ(verbose.exit_code, 0) << verbose.err;
  EXPECT_EQ(verbose.out, "");
  EXPECT_EQ(verbose.err, "");
  EXPECT_EQ(ReadConfig(), kHostConfig);

  // Both flags.
  e2e::Run both = Run({"update", "--opt-in", "--opt-out"});
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_EQ(both.out, "");
  EXPECT_TRUE(both.err.starts_with("Error: cannot use both flags --opt-in and --opt-out\n")) << both.err;
  EXPECT_EQ(ReadConfig(), kHostConfig);

  // A set flag counts whatever its value.
  e2e::Run in_false = Run({"update", "--opt-in=false"});
  EXPECT_EQ(in_false.exit_code, 0) << in_false.err;
  EXPECT_EQ(in_false.out, kOptInDone);
  EXPECT_EQ(Status().out, kOptedIn);
}

TEST_F(ConfigCommandsTest, SameValueTwiceWritesOnce) {
  WriteConfig("cli:\n    ceipOptIn: \"true\" # keep me\n");
  struct stat before;
  ASSERT_EQ(::stat(ConfigPath().c_str(), &before), 0);
  for (int i = 0; i < 2; ++i) {
    e2e::Run run = Run({"update", "--opt-in"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kOptInDone);
  }
  struct stat after;
  ASSERT_EQ(::stat(ConfigPath().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // never replaced
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(ConfigCommandsTest, BrokenFilesAreNeverOverwritten) {
  const struct {
    const char* text;
    const char* status_cause;  // in the level-4 log line of status
  } cases[] = {
      {"cli: [unclosed\n", "failed to construct struct from config data: yaml: line"},
      {"cli:\n  - a\n  - b\n", "failed to convert node to ClientConfig: "},
      // What would crash libfyaml: refused, as cleanly as any broken file.
      {"c|i:\n ? h je+|i:\t ? h je+",
       "yaml: line 2, column 14: a tab before an indicator after a key in an explicit key"},
      {"cli:\n  ? k:\t|\n      x\n",
       "yaml: line 2, column 8: a tab before an indicator after a key in an explicit key"},
  };
  for (const auto& c : cases) {
    WriteConfig(c.text);
    e2e::Run status = Run({"status", "--verbose", "4"});
    EXPECT_EQ(status.exit_code, 1);
    EXPECT_NE(status.err.find(c.status_cause), std::string::npos) << status.err;
    e2e::Run update = Run({"update", "--opt-in"});
    EXPECT_EQ(update.exit_code, 1);
    EXPECT_EQ(update.out, "");
    EXPECT_TRUE(update.err.starts_with("Error: fail to toggle CEIP flag\n")) << update.err;
    EXPECT_EQ(ReadConfig(), c.text);
  }
}

// Valid files that editors and users produce: tabs where YAML allows them,
// an anchor name with a colon, NEL in values, a flow key starting with "?",
// and a literal block ending in a line of spaces at the end of the file.
// Each reads as opted out, and the update writes exactly the text given,
// whose data is the file's own with the new choice.
TEST_F(ConfigCommandsTest, ValidFilesWithTabsAndRareCharactersAreUpdated) {
  const std::string cli = "cli:\n    ceipOptIn: \"false\"\n";
  const std::string cli_in = "cli:\n    ceipOptIn: \"true\"\n";
  const struct {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"a line holding only a tab between two keys", "a: 1\n\t\n" + cli, "a: 1\n" + cli_in},
      {"a first line of a space and a tab", " \t\n" + cli, cli_in},
      {"a comment line indented by a tab", "cli:\n\t# the user's choice\n    ceipOptIn: \"false\"\n",
       "cli:\n    # the user's choice\n    ceipOptIn: \"true\"\n"},
      {"a tab after a sequence dash", "list:\n    - \tb\n" + cli, "list:\n    - b\n" + cli_in},
      {"a literal block whose first line starts with a tab", "recipe: |\n    \tcc -o x x.c\n" + cli,
       "recipe: |4\n    \tcc -o x x.c\n" + cli_in},
      {"an anchor name with a colon", "key: &an:chor value\nsame: *an:chor\n" + cli,
       "key: &an:chor value\nsame: *an:chor\n" + cli_in},
      {"NEL in a quoted and a plain value", "note: \"x\xc2\x85y\"\nplain: x\xc2\x85y\n" + cli,
       "note: \"x\\Ny\"\nplain: \"x\\Ny\"\n" + cli_in},
      {"a flow key starting with a question mark", "m: {?x: 1}\n" + cli, "m: {\"?x\": 1}\n" + cli_in},
      {"a literal block ending in a line of spaces at the end of the file", cli + "k: |\n    a\n    ",
       cli_in + "k: |\n    a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.before);
    e2e::Run status = Status();
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_EQ(status.out, kOptedOut);
    e2e::Run update = Run({"update", "--opt-in"});
    EXPECT_EQ(update.exit_code, 0) << update.err;
    EXPECT_EQ(update.out, kOptInDone);
    EXPECT_EQ(update.err, "");
    EXPECT_EQ(ReadConfig(), c.after);
    EXPECT_EQ(Status().out, kOptedIn);
  }
}

// A key twice gives readers that keep the first and readers that keep the
// last different choices: both commands refuse the file, the cause at
// verbosity 4, and nothing is written.
TEST_F(ConfigCommandsTest, DuplicateKeysAreRefused) {
  const struct {
    const char* text;
    const char* cause;
  } cases[] = {
      {"cli:\n    ceipOptIn: \"true\"\n    ceipOptIn: \"false\"\n",
       "failed to construct struct from config data: yaml: line 3, column 5: duplicate key \"ceipOptIn\" (first at "
       "line 2, column 5)"},
      {"cli:\n    ceipOptIn: \"true\"\ncli:\n    ceipOptIn: \"false\"\n",
       "failed to construct struct from config data: yaml: line 3, column 1: duplicate key \"cli\" (first at line 1, "
       "column 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteConfig(c.text);
    e2e::Run status = Run({"status", "--verbose", "4"});
    EXPECT_EQ(status.exit_code, 1);
    EXPECT_EQ(status.out, "");
    EXPECT_NE(status.err.find("\nError: failed to get telemetry status\n"), std::string::npos) << status.err;
    EXPECT_NE(status.err.find("[x] failed to get CEIP flag: " + std::string(c.cause) + "\n"), std::string::npos)
        << status.err;
    e2e::Run update = Run({"update", "--opt-out", "--verbose", "4"});
    EXPECT_EQ(update.exit_code, 1);
    EXPECT_EQ(update.out, "");
    EXPECT_NE(update.err.find("\nError: fail to toggle CEIP flag\n"), std::string::npos) << update.err;
    EXPECT_NE(update.err.find("[x] fail to unset CEIP flag: " + std::string(c.cause) + "\n"), std::string::npos)
        << update.err;
    EXPECT_EQ(ReadConfig(), c.text);
  }
}

TEST_F(ConfigCommandsTest, CredentialsNeverReachTheTerminal) {
  // A shape error after the credentials: the decoder's message is logged at
  // level 4, and must not carry any token.
  WriteConfig(Replace(kHostConfig, "    telemetry:\n        source: /home/ann/.config/dral/cli_usage.db\n",
                      "    telemetry: [oops]\n"));
  for (const char* command : {"status", "collect"}) {
    e2e::Run run = Run({command, "--verbose", "9"});
    EXPECT_EQ(run.exit_code, 1) << command;
    EXPECT_EQ(run.out.find("SECRET"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("SECRET"), std::string::npos) << run.err;
  }
}

TEST_F(ConfigCommandsTest, WriteKeepsLinksPermissionsAndLaterDocuments) {
  // The configuration is a link into another directory: the link stays, the
  // target is replaced and keeps its permission bits.
  const std::string target = home_.path() + "/dotfiles/dral.yaml";
  e2e::WriteFile(target, "cli:\n    ceipOptIn: \"false\"\n---\nsecond: document\n");
  ::chmod(target.c_str(), 0640);
  std::filesystem::create_directories(ConfigDir());
  std::filesystem::create_symlink("../../dotfiles/dral.yaml", ConfigPath());

  e2e::Run run = Run({"update", "--opt-in"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(ConfigPath()));
  EXPECT_EQ(e2e::ReadFile(target), "cli:\n    ceipOptIn: \"true\"\n---\nsecond: document\n");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left behind.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home_.path() + "/dotfiles")) entries += !!entry.exists();
  EXPECT_EQ(entries, 1);
}

TEST_F(ConfigCommandsTest, OverridePathAndItsLock) {
  const std::string dir = home_.path() + "/elsewhere/x";
  const std::string path = dir + "/cfg.yaml";
  e2e::Run run = Run({"update", "--opt-out"}, {{"DRAL_CONFIG", path}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(e2e::ReadFile(path), "cli:\n    ceipOptIn: \"false\"\n");
  EXPECT_TRUE(e2e::Exists(dir + "/.dral.lock"));
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The local directory is made too, as the host tool expects it.
  EXPECT_TRUE(e2e::Exists(ConfigDir()));
  EXPECT_FALSE(e2e::Exists(ConfigPath()));
}

// Without a home directory no command finds its configuration: the first
// lock acquisition stops the process, collect's included (its deadline bounds
// only the wait for another holder of the lock), and nothing is created.
TEST_F(ConfigCommandsTest, MissingHomeStopsAbnormally) {
  const std::vector<std::string> commands[] = {{"status"}, {"update", "--opt-in"}, {"collect"}, {"collect", "-t", "0"}};
  const struct {
    const char* name;
    e2e::Env env;
  } homes[] = {
      {"HOME unset", {}},
      {"HOME empty", {{"HOME", ""}}},
      {"HOME unset, DRAL_CONFIG set", {{"DRAL_CONFIG", home_.path() + "/cfg.yaml"}}},
      {"HOME empty, DRAL_CONFIG set", {{"HOME", ""}, {"DRAL_CONFIG", home_.path() + "/cfg.yaml"}}},
  };
  for (const auto& home : homes) {
    for (const auto& command : commands) {
      std::vector<std::string> args = {"cli-usage-analytics"};
      args.insert(args.end(), command.begin(), command.end());
      const std::string context = std::string(home.name) + ", " + command[0] + (command.size() > 2 ? " -t 0" : "");
      const e2e::Run run = e2e::RunProgram(TELEMETRY_BIN, args, home.env, "", std::chrono::seconds(20));
      EXPECT_FALSE(run.timed_out) << context;
      EXPECT_EQ(run.exit_code, 2) << context;
      EXPECT_EQ(run.out, "") << context;
      EXPECT_EQ(run.err,
                "cannot get config path while acquiring lock on dral config file, reason: could not locate local "
                "dral dir: $HOME is not defined\n")
          << context;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(home_.path()));
}

}  // namespace
