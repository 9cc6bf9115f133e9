// End-to-end: the two environment switches of collect. DO_NOT_TRACK stops
// sending as an opt-out does; DRAL_CLI_TELEMETRY_DEBUG shows on standard
// error what would be sent, and sends and deletes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test/support/collect_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A switch's value, or nullopt for a variable that is not set at all.
struct Setting {
  std::optional<std::string> value;
  bool on;
};
const Setting kSettings[] = {
    {"1", true},     {"true", true}, {"yes", true}, {"00", true},
    {"false", true}, {"0", false},   {"", false},   {std::nullopt, false},
};

std::string Shown(const Setting& s) { return s.value ? "\"" + *s.value + "\"" : "unset"; }

// The documents of the debug view: each begins with a line "[" and ends with
// a line "]". A document that does not begin that way is returned as the
// rest of the text, so that the comparison shows it.
std::vector<std::string> Documents(const std::string& shown) {
  std::vector<std::string> documents;
  size_t at = 0;
  while (at < shown.size()) {
    const size_t end = shown.find("\n]\n", at);
    if (!shown.substr(at).starts_with("[\n") || end == std::string::npos) {
      documents.push_back(shown.substr(at));
      break;
    }
    documents.push_back(shown.substr(at, end + 3 - at));
    at = end + 3;
  }
  return documents;
}

// The text without white space between tokens: equal to the compact
// encoding exactly when both decode to the same values in the same order.
std::string Compact(const std::string& json) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < json.size()) {
        out += json[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      out += c;
    }
  }
  return out;
}

class SwitchesTest : public e2e::CollectFixture {
 protected:
  void RecordOperations() {
    db_.Exec("CREATE TABLE IF NOT EXISTS dral_cli_operations(command TEXT, exit_code INTEGER)");
    db_.Exec("INSERT INTO dral_cli_operations VALUES ('dral login', 0), ('dral logout', 1)");
  }

  e2e::Env With(const char* name, const Setting& setting) {
    e2e::Env env;
    if (setting.value) env[name] = *setting.value;
    return env;
  }
};

TEST_F(SwitchesTest, DoNotTrackStopsSending) {
  RecordOperations();
  for (const Setting& s : kSettings) {
    const size_t before = receiver_.requests().size();
    const e2e::Run run = Collect({}, With("DO_NOT_TRACK", s));
    EXPECT_EQ(run.exit_code, 0) << Shown(s) << run.err;
    EXPECT_EQ(receiver_.requests().size() - before, s.on ? 0u : 1u) << Shown(s);
    if (s.on) {
      EXPECT_EQ(run.out + run.err, "") << Shown(s);  // nothing logged
      EXPECT_EQ(db_.Count(), 2u) << Shown(s);
    } else {
      EXPECT_EQ(db_.Count(), 0u) << Shown(s);
      RecordOperations();
    }
  }
}

TEST_F(SwitchesTest, DoNotTrackOpensNothing) {
  // A configuration that fails collect, and whose reading would leave the
  // configuration's lock file behind.
  WriteConfig("\"true\"", home_.path() + "/missing.db");
  const std::string lock_file = home_.path() + "/.config/dral/.dral.lock";
  const e2e::Run run = Collect({}, {{"DO_NOT_TRACK", "1"}, {"DRAL_CLI_LOG_LEVEL", "9"}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_FALSE(e2e::Exists(lock_file));

  EXPECT_EQ(Collect().exit_code, 1);
  EXPECT_TRUE(e2e::Exists(lock_file));
}

TEST_F(SwitchesTest, DoNotTrackLeavesStatusAndUpdateAlone) {
  const std::vector<std::vector<std::string>> commands = {
      {"cli-usage-analytics", "status"}, {"cli-usage-analytics", "update", "--opt-out"},
      {"cli-usage-analytics", "status"}, {"cli-usage-analytics", "update", "--opt-in"},
      {"cli-usage-analytics", "status"},
  };
  for (const auto& args : commands) {
    const e2e::Run plain = e2e::RunProgram(TELEMETRY_BIN, args, CollectEnv());
    const e2e::Run dnt = e2e::RunProgram(TELEMETRY_BIN, args, CollectEnv({{"DO_NOT_TRACK", "1"}}));
    EXPECT_EQ(plain.exit_code, 0) << args.back() << plain.err;
    EXPECT_EQ(dnt.exit_code, 0) << args.back() << dnt.err;
    EXPECT_EQ(dnt.out, plain.out) << args.back();
    EXPECT_EQ(dnt.err, plain.err) << args.back();
  }
  EXPECT_THAT(e2e::ReadFile(e2e::ConfigPathIn(home_.path())), ::testing::HasSubstr("ceipOptIn: \"true\""));
}

TEST_F(SwitchesTest, DebugViewShowsTheBatchIndented) {
  RecordOperations();
  for (const Setting& s : kSettings) {
    const size_t before = receiver_.requests().size();
    const e2e::Run run = Collect({}, With("DRAL_CLI_TELEMETRY_DEBUG", s));
    EXPECT_EQ(run.exit_code, 0) << Shown(s) << run.err;
    EXPECT_EQ(run.out, "") << Shown(s);
    if (s.on) {
      EXPECT_EQ(run.err,
                "[\n"
                "  {\n"
                "    \"@table\": \"dral_cli_operations\",\n"
                "    \"command\": \"dral login\",\n"
                "    \"exit_code\": 0\n"
                "  },\n"
                "  {\n"
                "    \"@table\": \"dral_cli_operations\",\n"
                "    \"command\": \"dral logout\",\n"
                "    \"exit_code\": 1\n"
                "  }\n"
                "]\n")
          << Shown(s);
      EXPECT_EQ(receiver_.requests().size(), before) << Shown(s);
      EXPECT_EQ(db_.Count(), 2u) << Shown(s);
    } else {
      EXPECT_EQ(run.err, e2e::kOneBatchLog) << Shown(s);
      EXPECT_EQ(receiver_.requests().size(), before + 1) << Shown(s);
      EXPECT_EQ(db_.Count(), 0u) << Shown(s);
      RecordOperations();
    }
  }
}

TEST_F(SwitchesTest, DebugViewWhateverTheUserChose) {
  RecordOperations();
  const e2e::Env debug = {{"DRAL_CLI_TELEMETRY_DEBUG", "1"}};
  const e2e::Env untracked_debug = {{"DRAL_CLI_TELEMETRY_DEBUG", "1"}, {"DO_NOT_TRACK", "1"}};
  struct Case {
    std::string opt_in;
    const e2e::Env& env;
  } cases[] = {
      {"\"false\"", debug},
      {"\"\"", debug},
      {"\"true\"", untracked_debug},
      {"\"false\"", untracked_debug},
  };
  for (const Case& c : cases) {
    WriteConfig(c.opt_in, db_path_);
    const e2e::Run run = Collect({}, c.env);
    EXPECT_EQ(run.exit_code, 0) << c.opt_in << run.err;
    const std::vector<std::string> documents = Documents(run.err);
    ASSERT_EQ(documents.size(), 1u) << c.opt_in << run.err;
    EXPECT_EQ(Compact(documents[0]), R"([{"@table":"dral_cli_operations","command":"dral login","exit_code":0},)"
                                     R"({"@table":"dral_cli_operations","command":"dral logout","exit_code":1}])");
  }
  EXPECT_THAT(receiver_.requests(), IsEmpty());
  EXPECT_THAT(proxy_.targets(), IsEmpty());
  EXPECT_EQ(db_.Count(), 2u);
}

// A terminal acts on DEL and the C1 controls (CSI, U+009B, starts its
// escape sequences); the encoder sends them as stored. The view shows their
// \u escapes, the wire keeps the bytes.
TEST_F(SwitchesTest, DebugViewEscapesTerminalControlsTheWireKeeps) {
  db_.Exec("CREATE TABLE dral_cli_operations(command TEXT)");
  struct Case {
    std::string stored, shown, sent;
  } cases[] = {
      {"a\x7f", R"("a\u007f")", "\"a\x7f\""},
      {"\xc2\x80 \xc2\x9b"
       "31m \xc2\x9f",
       R"("\u0080 \u009b31m \u009f")",
       "\"\xc2\x80 \xc2\x9b"
       "31m \xc2\x9f\""},
      // Not controls: the no-break space and a character whose last byte is
      // 0x9b.
      {"\xc2\xa0\xe2\x80\x9b", "\"\xc2\xa0\xe2\x80\x9b\"", "\"\xc2\xa0\xe2\x80\x9b\""},
  };
  for (const Case& c : cases) {
    db_.Insert("INSERT INTO dral_cli_operations VALUES (?)", {e2e::Text{c.stored}});
    const e2e::Run shown = Collect({}, {{"DRAL_CLI_TELEMETRY_DEBUG", "1"}});
    EXPECT_EQ(shown.exit_code, 0) << c.shown;
    EXPECT_EQ(shown.err,
              "[\n  {\n    \"@table\": \"dral_cli_operations\",\n    \"command\": " + c.shown + "\n  }\n]\n");

    const size_t before = receiver_.requests().size();
    EXPECT_EQ(Collect().exit_code, 0) << c.shown;
    ASSERT_EQ(receiver_.requests().size(), before + 1) << c.shown;
    EXPECT_EQ(receiver_.requests().back().body, R"([{"@table":"dral_cli_operations","command":)" + c.sent + "}]");
  }
}

// The failure lines at verbosity 4 carry the batch that the debug view
// shows: the same characters escaped there, none of them raw on the
// terminal, and the rows kept.
TEST_F(SwitchesTest, FailureLineEscapesWhatTheDebugViewEscapes) {
  db_.Exec("CREATE TABLE dral_cli_operations(command TEXT)");
  db_.Insert("INSERT INTO dral_cli_operations VALUES (?)", {e2e::Text{"a\x7f \xc2\x9b"
                                                                      "31m"}});
  const e2e::Run shown = Collect({}, {{"DRAL_CLI_TELEMETRY_DEBUG", "1"}});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_THAT(shown.err, HasSubstr(R"("command": "a\u007f \u009b31m")"));

  receiver_.SetHandler(receiver::Always({.status = 500}));
  const e2e::Run failed = Collect({}, {{"DRAL_CLI_LOG_LEVEL", "4"}});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_THAT(failed.err, HasSubstr(R"([x] Failed to send data: [{"@table":"dral_cli_operations",)"
                                    R"("command":"a\x7f \u009b31m"}], )"));
  for (const std::string& err : {shown.err, failed.err}) {
    EXPECT_EQ(err.find('\x7f'), std::string::npos) << err;
    EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << err;
  }
  ASSERT_EQ(receiver_.requests().size(), 1u);
  EXPECT_EQ(receiver_.requests().back().body,
            "[{\"@table\":\"dral_cli_operations\",\"command\":\"a\x7f \xc2\x9b"
            "31m\"}]");
  EXPECT_EQ(db_.Count(), 1u);
}

// Every kind of value, and a backlog that takes several batches.
TEST_F(SwitchesTest, DebugViewDecodesToWhatARunThenSends) {
  db_.Exec(
      "CREATE TABLE dral_cli_operations(id INTEGER PRIMARY KEY, command TEXT, at DATETIME, took REAL, "
      "payload BLOB, note)");
  db_.Exec(
      "INSERT INTO dral_cli_operations(command, at, took, payload, note) VALUES "
      "('a \"quoted\" [x, y]: {z}', '2024-05-01T10:20:30.5+02:00', -0.0, X'00ff', NULL), "
      "('tab\tnew\nline \\ back <>&', 'yesterday', 1e21, X'', 'h\xC3\xA9 \xE2\x80\xA8')");
  db_.Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO dral_cli_operations(command, at, took, payload, note) "
      "SELECT printf('dral cluster %d %.200c', i, 'x'), '2024-05-01 10:20:30', i / 7.0, randomblob(8), i FROM n");
  const e2e::Run shown = Collect({"-t", "60"}, {{"DRAL_CLI_TELEMETRY_DEBUG", "1"}});
  ASSERT_EQ(shown.exit_code, 0) << shown.err.substr(0, 2000);
  EXPECT_EQ(db_.Count(), 3002u);
  EXPECT_THAT(receiver_.requests(), IsEmpty());

  const e2e::Run sent = Collect({"-t", "60"});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(db_.Count(), 0u);

  std::vector<std::string> documents;
  for (const std::string& document : Documents(shown.err)) documents.push_back(Compact(document));
  std::vector<std::string> bodies;
  for (const receiver::Request& request : receiver_.requests()) bodies.push_back(request.body);
  EXPECT_GT(bodies.size(), 1u);
  EXPECT_EQ(documents, bodies);
}

}  // namespace
