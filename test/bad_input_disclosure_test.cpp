// Outside text on the terminal, end to end: escape sequences that come from
// files, databases or the environment reach standard output and error
// escaped, and a password in the proxy setting not at all.
#include <gtest/gtest.h>

#include "test/support/bad_input_fixture.h"

namespace e2e::bad_input {
namespace {

using namespace std::string_literals;

// Escape sequences in outside text reach neither standard output nor
// standard error raw: a typed flag, the configured database path, SQLite's
// error text from a trigger, and the invocation variables in help each show
// their control characters escaped.
TEST_F(BadInputTest, TerminalEscapesInOutsideText) {
  const std::string title = "\x1b]0;PWNED\a";    // retitles the terminal
  const std::string shown = "\\x1b]0;PWNED\\a";  // how it is printed instead
  const std::string missing = home_.path() + "/" + title + ".db";
  const struct {
    const char* name;
    std::function<e2e::Run()> run;
    std::string seen;  // in standard error, or in standard output for help
  } cases[] = {
      {"an unknown flag", [&] { return e2e::RunProgram(TELEMETRY_BIN, {"--" + title + "\x1b[2Jzz"}, Env()); },
       "Error: unknown flag: --" + shown + "\\x1b[2Jzz\n"},
      {"the database path at verbosity 4",
       [&] {
         WriteConfig(ConfigText("true", missing));
         return Telemetry({"collect", "--verbose", "4"});
       },
       "[x] Source file " + home_.path() + "/" + shown + ".db does not exist\n"},
      {"a trigger's error text",
       [&] {
         WriteConfig(ConfigText("true", DbPath()));
         std::filesystem::remove(DbPath());
         RecordOneOperation(DbPath());
         UsageDb(DbPath()).Exec("CREATE TRIGGER keep BEFORE DELETE ON dral_cli_operations BEGIN SELECT RAISE(ABORT, '" +
                                title + "\x1b[2J'); END");
         return Telemetry({"collect", "--verbose", "4"});
       },
       // Met by the delete tried before anything is sent.
       "[x] failed to open database: " + shown + "\\x1b[2J\n"},
      {"the invocation variables in help",
       [&] {
         return Telemetry({"--help"}, {{"DRAL_CLI_INVOKED_GROUP", "g\x1b[2J"},
                                       {"DRAL_CLI_INVOKED_COMMAND", "x" + title},
                                       {"DRAL_CLI_COMMAND_MAPPED_FROM", "cli-usage-analytics"}});
       },
       "  dral g\\x1b[2J x" + shown + " [command]\n"},
  };
  for (const auto& c : cases) {
    const e2e::Run run = c.run();
    EXPECT_FALSE(HasTerminalControls(run.out)) << c.name;
    EXPECT_FALSE(HasTerminalControls(run.err)) << c.name;
    EXPECT_NE((run.out + run.err).find(c.seen), std::string::npos) << c.name << "\n" << run.out << run.err;
  }
  // The trigger kept the rows, and nothing was sent.
  EXPECT_EQ(UsageDb(DbPath()).Count(), 1u);
}

// A password in the proxy setting appears in no output, even at the highest
// verbosity, also when the setting is malformed; the upload fails and the
// rows stay.
TEST_F(BadInputTest, ProxyPasswordStaysOutOfTheOutput) {
  RecordOneOperation(DbPath());
  WriteConfig(ConfigText("true", DbPath()));
  const struct {
    const char* proxy;
    const char* cause;
  } cases[] = {
      {"ftp://alice:secret@host:9", "Unsupported proxy scheme for 'ftp://host:9'"},
      {"http://alice:secret@[::1", "Unsupported proxy syntax in 'http://[::1'"},
  };
  for (const auto& c : cases) {
    const size_t connections = Connections();
    const e2e::Run run = Telemetry({"collect", "--verbose", "9"}, {{"HTTPS_PROXY", c.proxy}});
    EXPECT_EQ(run.exit_code, 1) << c.proxy;
    EXPECT_EQ(run.out, "") << c.proxy;
    EXPECT_EQ((run.out + run.err).find("secret"), std::string::npos) << c.proxy << "\n" << run.err;
    EXPECT_EQ((run.out + run.err).find("alice"), std::string::npos) << c.proxy;
    EXPECT_NE(run.err.find("[x] error posting http request: Post \"" LUMBROOK_PRODUCTION_URL "/lb/api/collectors/"
                           "dral-cli.v0/batch\": "s +
                           c.cause + " url="),
              std::string::npos)
        << c.proxy << "\n"
        << run.err;
    EXPECT_NE(run.err.find("Error: failed to send data\n"), std::string::npos) << c.proxy;
    EXPECT_EQ(Connections(), connections) << c.proxy;
    EXPECT_EQ(UsageDb(DbPath()).Count(), 1u) << c.proxy;
  }
}

}  // namespace
}  // namespace e2e::bad_input
