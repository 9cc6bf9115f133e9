/*
 * Checks the lookup of keys, the building of key and value pairs, and the walk along a path. The
 * first tests use small trees built by hand and compare positions, pointers and tags. The
 * parameterized test goes from text to text through yaml::Parse, FindNode and yaml::Emit, so it
 * also notices changes to parts of the document that the walk should leave alone.
 */
#include "plugin-runtime/config/nodeutils/nodeutils.h"

#include <gtest/gtest.h>

#include "plugin-runtime/yaml/emit.h"
#include "plugin-runtime/yaml/parse.h"

namespace dral::config::nodeutils {
namespace {

// Builds values as well as keys. Inside this namespace the function hides the struct Key, which is
// why the paths below are written as plain brace lists.
yaml::Node Key(std::string text) { return yaml::NewScalar(std::move(text)); }

TEST(GetNodeIndexTest, ComparesKeysOnlyAndExactly) {
  // The keys are at the even positions 0, 2, 4 and 6: a, b, B and tail. The entries b, x and y
  // between them are values.
  const std::vector<yaml::Node> content = {Key("a"), Key("b"), Key("b"), Key("x"), Key("B"), Key("y"), Key("tail")};
  EXPECT_EQ(GetNodeIndex(content, "a"), 1);
  EXPECT_EQ(GetNodeIndex(content, "b"), 3);  // the value "b" at position 1 is never compared
  EXPECT_EQ(GetNodeIndex(content, "B"), 5);
  EXPECT_EQ(GetNodeIndex(content, "x"), -1);
  EXPECT_EQ(GetNodeIndex(content, "tail"), 7);  // past the end: a key without value
  EXPECT_EQ(GetNodeIndex({}, "a"), -1);
}

TEST(GetNodeTest, ReturnsTheValueOrNothing) {
  yaml::Node mapping = yaml::NewMapping();
  EXPECT_EQ(getNode(mapping, "a"), nullptr);
  // The third node is a key without a value: its value would be at position 3, which is already
  // the size of the content.
  mapping.content = {Key("a"), Key("1"), Key("dangling")};
  ASSERT_NE(getNode(mapping, "a"), nullptr);
  EXPECT_EQ(getNode(mapping, "a")->value, "1");
  EXPECT_EQ(getNode(mapping, "dangling"), nullptr);
  // The text 1 is present, but at the odd position 1, so it is a value and does not match.
  EXPECT_EQ(getNode(mapping, "1"), nullptr);
}

TEST(CreateNodeTest, BuildsUnstyledPairsWithTheTagsOfEachKind) {
  auto scalar = CreateNode("k", "v", yaml::Kind::kScalar);
  ASSERT_EQ(scalar.size(), 2u);
  EXPECT_EQ(scalar[0].tag, "!!str");
  EXPECT_EQ(scalar[1].tag, "!!str");
  EXPECT_EQ(scalar[1].value, "v");

  for (yaml::Kind kind : {yaml::Kind::kMapping, yaml::Kind::kSequence}) {
    auto pair = CreateNode("k", "ignored", kind);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].kind, yaml::Kind::kScalar);
    EXPECT_EQ(pair[0].value, "k");
    EXPECT_EQ(pair[0].tag, "");
    EXPECT_EQ(pair[1].kind, kind);
    EXPECT_EQ(pair[1].tag, "");
    EXPECT_TRUE(pair[1].content.empty());
    EXPECT_EQ(pair[1].style, yaml::Style::kNone);
  }
  // Alias and document kinds fall to the default branch of CreateNode, which returns no nodes at
  // all.
  EXPECT_TRUE(CreateNode("k", "v", yaml::Kind::kAlias).empty());
  EXPECT_TRUE(CreateNode("k", "v", yaml::Kind::kDocument).empty());
}

TEST(FindNodeTest, WithoutForceCreateAMissingStepIsNothing) {
  yaml::Node root = yaml::NewMapping();
  root.content = {Key("cli"), yaml::NewMapping()};
  // The step cli is found and its mapping is empty, so the walk ends at x.
  EXPECT_EQ(FindNode(root, {WithKeys({{"cli", "", yaml::Kind::kMapping}, {"x", "", yaml::Kind::kScalar}})}), nullptr);
  EXPECT_EQ(root.content[1].content.size(), 0u);  // nothing was added
  // Comparing addresses proves that the result is the node inside the tree and not a copy of it.
  EXPECT_EQ(FindNode(root, {WithKeys({{"cli", "", yaml::Kind::kMapping}})}), &root.content[1]);
  // Without options there are no keys, so the loop never runs and the start node itself comes
  // back.
  EXPECT_EQ(FindNode(root, {}), &root);
}

TEST(FindNodeTest, UnsupportedKindCreatesNothingUseful) {
  yaml::Node root = yaml::NewMapping();
  EXPECT_EQ(FindNode(root, {WithForceCreate(), WithKeys({{"a", "", yaml::Kind::kAlias}})}), nullptr);
  EXPECT_TRUE(root.content.empty());
}

// Text in, FindNode with ForceCreate on cli.ceipOptIn, set the value, text out.
struct WalkCase {
  // Also the suffix of the generated test name, so it must be unique and hold only characters that
  // GoogleTest accepts there.
  const char* name;
  const char* in;
  const char* want;  // nullptr: the walk must give nothing and leave the text alone
};

class FindNodeTextTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FindNodeTextTest, WalksOrCreatesThePath) {
  const WalkCase& c = GetParam();
  auto documents = yaml::Parse(c.in);
  ASSERT_TRUE(documents.has_value()) << documents.error().message();
  ASSERT_EQ(documents->size(), 1u);
  yaml::Node& document = (*documents)[0];
  // The parsed document is a wrapper node. Its first child is the root mapping, from which the
  // walk has to start.
  yaml::Node* found = FindNode(
      document.content[0],
      {WithForceCreate(), WithKeys({{"cli", "", yaml::Kind::kMapping}, {"ceipOptIn", "", yaml::Kind::kScalar}})});
  if (c.want == nullptr) {
    EXPECT_EQ(found, nullptr);
    auto text = yaml::Emit(document);
    ASSERT_TRUE(text.has_value());
    // The expected text is a fresh parse emitted again, not the raw input, so that layout changes
    // made by the emitter itself do not count as changes made by the walk.
    auto again = yaml::Emit((*yaml::Parse(c.in))[0]);
    EXPECT_EQ(*text, *again);
    return;
  }
  ASSERT_NE(found, nullptr);
  // Only the text is replaced and the tag stays. A created or formerly quoted scalar is a string
  // and is emitted as "true" in quotes, while a plain false keeps its boolean tag and becomes a
  // plain true.
  found->value = "true";
  auto text = yaml::Emit(document);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text, c.want);
}

// In the flow case only cli, which the walk passes through, turns into block layout; its neighbour
// other keeps its braces. The last two cases hold a section that is neither a mapping nor null, so
// the walk must refuse it.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FindNodeTextTest,
    ::testing::Values(
        WalkCase{"CreatesBoth", "other: 1\n", "other: 1\ncli:\n    ceipOptIn: \"true\"\n"},
        WalkCase{"AppendsToExistingSection", "cli:\n    cliId: abc # id\n    telemetry:\n        source: /x.db\n",
                 "cli:\n    cliId: abc # id\n    telemetry:\n        source: /x.db\n    ceipOptIn: \"true\"\n"},
        WalkCase{"FlowSectionBecomesBlock", "cli: {cliId: abc}\nother: {a: 1}\n",
                 "cli:\n    cliId: abc\n    ceipOptIn: \"true\"\nother: {a: 1}\n"},
        WalkCase{"QuotingIsCleared", "cli:\n    ceipOptIn: 'false'\n", "cli:\n    ceipOptIn: \"true\"\n"},
        WalkCase{"PlainBooleanStaysPlain", "cli:\n    ceipOptIn: false\n", "cli:\n    ceipOptIn: true\n"},
        WalkCase{"KeysDifferByCase", "CLI:\n    ceipOptIn: false\n",
                 "CLI:\n    ceipOptIn: false\ncli:\n    ceipOptIn: \"true\"\n"},
        WalkCase{"NullSectionBecomesMapping", "cli:\nother: 1\n", "cli:\n    ceipOptIn: \"true\"\nother: 1\n"},
        WalkCase{"SequenceSectionIsLeftAlone", "cli:\n    - a\n", nullptr},
        WalkCase{"TextSectionIsLeftAlone", "cli: hello\n", nullptr}),
    [](const ::testing::TestParamInfo<WalkCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace dral::config::nodeutils
