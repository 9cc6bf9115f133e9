/*
 * Runs the CEIP readers and the setter against real files under a scratch HOME, checking returned
 * values, error texts and what is left on disk. Most tests write a configuration, call the
 * functions and compare the file byte for byte, so a lost comment or changed quoting shows up. The
 * last test sends an update through the YAML test suite and compares parsed trees instead, since
 * only the data has to survive there.
 */
#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/ceip_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "plugin-runtime/base/testing/scoped_env.h"
#include "plugin-runtime/base/testing/scratch.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/yaml/parse.h"

namespace cli_usage_analytics {
namespace {

namespace types = dral::config::types;
using dral::base::testing::ScopedEnv;
using dral::base::testing::WriteFile;

// The whole file, or nullopt when there is none.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  if (!dral::base::testing::Exists(path)) return std::nullopt;
  return dral::base::testing::ReadFile(path);
}

// A scratch HOME with the configuration at its usual place.
class CEIPOptionsTest : public ::testing::Test {
 protected:
  CEIPOptionsTest() : home_env_("HOME", home_), override_env_("DRAL_CONFIG", std::nullopt) {}

  std::string Path() const { return dral::base::testing::ConfigPathIn(home_); }
  void Write(const std::string& text) const { WriteFile(Path(), text); }
  std::optional<std::string> Read() const { return ReadWholeFile(Path()); }

  // Declaration order matters here: members are initialised from top to bottom, so the scratch
  // directory and its path must exist before home_env_ points HOME at them.
  dral::base::testing::ScratchDir scratch_;
  std::string home_ = scratch_.path();
  ScopedEnv home_env_;
  ScopedEnv override_env_;
};

TEST_F(CEIPOptionsTest, NoFile) {
  auto optIn = GetCEIPOptIn();
  ASSERT_FALSE(optIn.has_value());
  EXPECT_EQ(optIn.error().message(), "ceipOptIn not found");
  auto telemetry = GetCLITelemetryOptions();
  ASSERT_FALSE(telemetry.has_value());
  EXPECT_EQ(telemetry.error().message(), "telemetry not found");
  // The two failed reads must not have created the file.
  EXPECT_FALSE(Read().has_value());

  ASSERT_TRUE(SetCEIPOptIn("false").has_value());
  EXPECT_EQ(Read(), "cli:\n    ceipOptIn: \"false\"\n");
  struct stat st;
  ASSERT_EQ(::stat((home_ + "/.config/dral").c_str(), &st), 0);
  EXPECT_EQ(GetCEIPOptIn(), "false");
}

TEST_F(CEIPOptionsTest, ReadsTheCliSection) {
  Write("cli:\n    cliId: x\n");
  EXPECT_EQ(GetCEIPOptIn(), "");
  EXPECT_EQ(GetCLITelemetryOptions().error().message(), "telemetry not found");

  // The text comes back in its own case, not normalised to a boolean. An empty telemetry mapping
  // is still a present section, so it gives default options rather than "telemetry not found".
  Write("cli:\n    ceipOptIn: TRUE\n    telemetry: {}\n");
  EXPECT_EQ(GetCEIPOptIn(), "TRUE");
  EXPECT_EQ(GetCLITelemetryOptions(), types::TelemetryOptions{});

  Write("cli:\n    telemetry:\n        source: /var/usage.db\n");
  EXPECT_EQ(GetCLITelemetryOptions(), types::TelemetryOptions{"/var/usage.db"});

  // A null cli counts as no section at all, unlike the cli without ceipOptIn above, which reads as
  // empty text.
  Write("cli: ~\n");
  EXPECT_EQ(GetCEIPOptIn().error().message(), "ceipOptIn not found");
}

TEST_F(CEIPOptionsTest, BrokenFilesFailAndAreNotWritten) {
  // Reader and setter have separate expectations because they differ: a list or plain text at the
  // root simply has no cli for the reader, but the setter refuses to replace it. The brackets in
  // the last case are balanced, so its failure comes from the nesting and not from a missing
  // bracket.
  const struct {
    std::string text;
    std::string get_prefix;  // of the GetCEIPOptIn error
    std::string set_prefix;  // of the SetCEIPOptIn error
  } cases[] = {
      {"cli: [\n", "failed to construct struct from config data: yaml: line ",
       "failed to construct struct from config data: yaml: line "},
      {"cli:\n    - a\n", "failed to convert node to ClientConfig: ", "cannot set cli.ceipOptIn: cli is not a mapping"},
      {"cli: text\n", "failed to convert node to ClientConfig: ", "cannot set cli.ceipOptIn: cli is not a mapping"},
      {"- a\n- b\n", "ceipOptIn not found", "config file root is not a mapping; refusing to replace it"},
      {"just text\n", "ceipOptIn not found", "config file root is not a mapping; refusing to replace it"},
      {std::string(5000, '[') + std::string(5000, ']') + "\n",
       "failed to construct struct from config data: ", "failed to construct struct from config data: "},
  };
  for (const auto& c : cases) {
    Write(c.text);
    auto get = GetCEIPOptIn();
    ASSERT_FALSE(get.has_value()) << c.text;
    EXPECT_TRUE(get.error().message().starts_with(c.get_prefix)) << get.error().message();
    auto set = SetCEIPOptIn("true");
    ASSERT_FALSE(set.has_value()) << c.text;
    EXPECT_TRUE(set.error().message().starts_with(c.set_prefix)) << set.error().message();
    // A refused update must leave the broken file exactly as the user had it.
    EXPECT_EQ(Read(), c.text);
  }
}

TEST_F(CEIPOptionsTest, UnreadableFileIsEmptyToReadersButNeverReplaced) {
  std::filesystem::create_directories(Path());  // a directory where the file belongs
  EXPECT_EQ(GetCEIPOptIn().error().message(), "ceipOptIn not found");
  // The setter cannot share the readers' leniency: an update built on a supposedly empty document
  // would replace content it never saw.
  auto set = SetCEIPOptIn("true");
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error().message(), "failed to read config file: read " + Path() + ": not a regular file");
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

TEST_F(CEIPOptionsTest, SameValueIsNotWritten) {
  Write("cli:\n    ceipOptIn: 'true'   # spaced as the user likes\n");
  struct stat before;
  ASSERT_EQ(::stat(Path().c_str(), &before), 0);
  ASSERT_TRUE(SetCEIPOptIn("true").has_value());
  struct stat after;
  ASSERT_EQ(::stat(Path().c_str(), &after), 0);
  // Equal text alone would not show that the write was skipped; an unchanged inode also rules out
  // a new file with the same bytes put in its place.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(Read(), "cli:\n    ceipOptIn: 'true'   # spaced as the user likes\n");
}

TEST_F(CEIPOptionsTest, LaterDocumentsSurviveAnUpdate) {
  // Only the first document is configuration, so the update and the read below both use it, and
  // the separators and the comment after it must stay.
  Write("cli:\n    ceipOptIn: \"false\"\n---\n# second\nother: doc\n---\n- third\n");
  ASSERT_TRUE(SetCEIPOptIn("true").has_value());
  EXPECT_EQ(Read(), "cli:\n    ceipOptIn: \"true\"\n---\n# second\nother: doc\n---\n- third\n");
  EXPECT_EQ(GetCEIPOptIn(), "true");
}

TEST_F(CEIPOptionsTest, AliasesAndDuplicateKeys) {
  // An alias under ceipOptIn is replaced; the anchored value stays.
  Write("base: &v \"false\"\ncli:\n    ceipOptIn: *v\n");
  EXPECT_EQ(GetCEIPOptIn(), "false");
  // Writing through the alias would change base too, so the setter has to put a scalar of its own
  // in the alias's place.
  ASSERT_TRUE(SetCEIPOptIn("true").has_value());
  EXPECT_EQ(Read(), "base: &v \"false\"\ncli:\n    ceipOptIn: \"true\"\n");

  // With cli twice (or ceipOptIn twice), readers that keep the first and
  // those that keep the last would see different choices: the file is
  // refused as invalid YAML, and nothing is written.
  for (const std::string text : {"cli:\n    ceipOptIn: \"false\"\ncli:\n    ceipOptIn: \"false\"\n",
                                 "cli:\n    ceipOptIn: \"false\"\n    ceipOptIn: \"false\"\n"}) {
    // Both copies hold the same value, so the refusal rests on the repeated key alone and not on a
    // conflict between values.
    Write(text);
    auto set = SetCEIPOptIn("true");
    ASSERT_FALSE(set.has_value()) << text;
    EXPECT_TRUE(set.error().message().starts_with("failed to construct struct from config data: yaml: line "))
        << set.error().message();
    EXPECT_NE(set.error().message().find("duplicate key"), std::string::npos) << set.error().message();
    EXPECT_FALSE(GetCEIPOptIn().has_value());
    EXPECT_EQ(Read(), text);
  }
}

TEST_F(CEIPOptionsTest, OverrideElsewhereStillMakesTheLocalDirectory) {
  // Fixes the umask so that the mode checked below does not depend on the environment: 0777 with
  // 022 masked out is 0755.
  const mode_t old = ::umask(022);
  dral::base::testing::ScratchDir other_scratch;
  const std::string other = other_scratch.path();
  ScopedEnv override("DRAL_CONFIG", other + "/cfg.yaml");
  ASSERT_TRUE(SetCEIPOptIn("true").has_value());
  ::umask(old);
  EXPECT_EQ(ReadWholeFile(other + "/cfg.yaml"), "cli:\n    ceipOptIn: \"true\"\n");
  struct stat st;
  // The file went to the override path, yet the directory under HOME must exist as well.
  ASSERT_EQ(::stat((home_ + "/.config/dral").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// The data of two trees: kinds, tags, texts, anchors and aliases, node by
// node (styles, comments and positions aside). Empty when they agree, else
// where they first differ.
std::string DataDifference(const dral::yaml::Node& a, const dral::yaml::Node& b) {
  // Walks both trees in step with a stack of its own, so deep nesting does not use up the call
  // stack. The last child pushed is compared first: if children 0 and 1 both differ, child 1 is
  // the one reported.
  std::vector<std::pair<const dral::yaml::Node*, const dral::yaml::Node*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->kind != y->kind || x->value != y->value || x->anchor != y->anchor ||
        (x->kind != dral::yaml::Kind::kDocument && x->kind != dral::yaml::Kind::kAlias && x->tag != y->tag) ||
        x->content.size() != y->content.size()) {
      return "at line " + std::to_string(x->line) + ": " + dral::errors::Quote(x->value) + " " + x->tag + " &" +
             x->anchor + " (" + std::to_string(x->content.size()) + ") became " + dral::errors::Quote(y->value) + " " +
             y->tag + " &" + y->anchor + " (" + std::to_string(y->content.size()) + ")";
    }
    // The sizes were found equal above, so each index is valid in both nodes.
    for (size_t i = 0; i < x->content.size(); ++i) stack.emplace_back(&x->content[i], &y->content[i]);
  }
  return "";
}

// Every valid case of the YAML test suite whose root is a mapping is a
// configuration: an update writes cli.ceipOptIn, and every other piece of
// data, in every document, reads back as it was.
TEST_F(CEIPOptionsTest, EverySuiteMappingSurvivesAnUpdate) {
  namespace fs = std::filesystem;
  namespace yaml = dral::yaml;
  std::vector<fs::path> cases;
  for (const auto& entry : fs::recursive_directory_iterator(YAML_TEST_SUITE_DIR)) {
    // A file named "error" beside in.yaml marks a case that parsers must reject, so it is left
    // out.
    if (entry.path().filename() == "in.yaml" && !fs::exists(entry.path().parent_path() / "error")) {
      cases.push_back(entry.path().parent_path());
    }
  }
  // Directory iteration has no fixed order; sorting makes runs visit the cases alike.
  std::sort(cases.begin(), cases.end());
  size_t updated = 0;
  for (const fs::path& dir : cases) {
    const std::string text = *ReadWholeFile(dir / "in.yaml");
    auto before = yaml::Parse(text);
    ASSERT_TRUE(before.has_value()) << dir;
    // The checks run from the outside in, so nothing is indexed before it is known to exist. Only
    // the first document's root matters, because that is where the setter writes.
    if (before->empty() || (*before)[0].content.empty() || (*before)[0].content[0].kind != yaml::Kind::kMapping) {
      continue;
    }
    SCOPED_TRACE(dir.string() + "\n" + text);
    Write(text);
    auto set = SetCEIPOptIn("true");
    ASSERT_TRUE(set.has_value()) << set.error().message();
    const std::string written = *Read();
    auto after = yaml::Parse(written);
    ASSERT_TRUE(after.has_value()) << written << "\n" << after.error().message();
    // What the update means: cli.ceipOptIn appended (no case has a cli key).
    std::vector<yaml::Node> expected = *before;
    // A mapping's content alternates keys and values, so each key is pushed just before its value,
    // and the finished cli mapping follows its own key at the end of the root.
    yaml::Node cli = yaml::NewMapping();
    cli.content.push_back(yaml::NewScalar("ceipOptIn"));
    cli.content.push_back(yaml::NewScalar("true"));
    expected[0].content[0].content.push_back(yaml::NewScalar("cli"));
    expected[0].content[0].content.push_back(std::move(cli));
    // Stops here on a different document count, since the loop below indexes both lists by the
    // same number.
    ASSERT_EQ(after->size(), expected.size()) << written;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(DataDifference(expected[i], (*after)[i]), "") << written;
    EXPECT_EQ(GetCEIPOptIn(), "true");
    ++updated;
  }
  // Without a fixed count the test would pass even if the suite directory held few cases or none.
  // A change to the suite's set of cases can change this number.
  EXPECT_EQ(updated, 144u);  // the suite's valid cases with a mapping at the root
}

}  // namespace
}  // namespace cli_usage_analytics
