/*
 * Pins the answers of the record's query methods, including the exact error texts. Records are
 * built in memory, either by hand or with the two helpers below, so no file or environment is
 * involved. The cases concentrate on the edges: an empty record, null and duplicate list entries,
 * names that resolve to nothing, and feature values that are absent, empty or not boolean.
 */
#include "plugin-runtime/config/types/client_config.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dral::config::types {
namespace {

// Leaves ClusterOpts absent when no endpoint is given; a test that reads the endpoint back must
// pass one.
Context Named(std::string name, std::string type, std::string endpoint = "") {
  Context context;
  context.Name = std::move(name);
  context.ContextType = std::move(type);
  if (!endpoint.empty()) context.ClusterOpts = ClusterServer{endpoint, "", ""};
  return context;
}

// Files the features under the single plugin "p"; both optionals on the way have to be engaged
// before the map can be filled.
ClientConfig WithFeatures(FeatureMap features) {
  ClientConfig cfg;
  cfg.ClientOptions.emplace();
  cfg.ClientOptions->Features.emplace();
  (*cfg.ClientOptions->Features)["p"] = std::move(features);
  return cfg;
}

// Every optional is absent and every container empty, so this covers the early return of each
// query.
TEST(ClientConfigTest, EmptyRecordAnswersEveryQuery) {
  const ClientConfig cfg;
  auto active = cfg.GetActiveContext("kubernetes");
  ASSERT_FALSE(active.has_value());
  EXPECT_EQ(active.error().message(), "no current context set for type \"kubernetes\"");
  auto all = cfg.GetAllActiveContextsMap();
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->empty());
  auto flags = cfg.GetAllFeatureFlags();
  ASSERT_FALSE(flags.has_value());
  EXPECT_EQ(flags.error().message(), "not found");
  EXPECT_EQ(cfg.IsConfigFeatureActivated("features.p.f"), false);
  EXPECT_FALSE(cfg.IsFeatureFlagSet("p", "f"));
  EXPECT_EQ(cfg.GetEnvConfigurations(), nullptr);
  EXPECT_FALSE(cfg.HasContext(""));
}

TEST(ClientConfigTest, GetContextTakesTheFirstExactMatchAndSkipsNullEntries) {
  ClientConfig cfg;
  // A null entry comes first so that the search has to step over it to reach a match.
  cfg.KnownContexts.push_back(std::nullopt);
  // The two entries share a name and differ in endpoint, which shows which of them was returned.
  cfg.KnownContexts.push_back(Named("dup", "kubernetes", "first"));
  cfg.KnownContexts.push_back(Named("dup", "tarnwell", "second"));
  auto found = cfg.GetContext("dup");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found)->ClusterOpts->Endpoint, "first");
  EXPECT_TRUE(cfg.HasContext("dup"));
  EXPECT_FALSE(cfg.HasContext("Dup"));
  // The quote and the line break check that the name is escaped in the message and not copied raw.
  auto missing = cfg.GetContext("a\"b\n");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "could not find context \"a\\\"b\\n\"");
}

TEST(ClientConfigTest, ActiveContexts) {
  ClientConfig cfg;
  cfg.KnownContexts.push_back(Named("k", "kubernetes"));
  cfg.KnownContexts.push_back(Named("t", "tarnwell"));
  cfg.CurrentContext["kubernetes"] = "k";
  // Names a context that does not exist: asking for this type fails, while the map of all active
  // contexts just leaves it out.
  cfg.CurrentContext["tarnwell"] = "gone";
  cfg.CurrentContext["other"] = "t";  // not a known type: never listed

  auto k = cfg.GetActiveContext("kubernetes");
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ((*k)->Name, "k");
  auto t = cfg.GetActiveContext("tarnwell");
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().message(), "unable to get current context: could not find context \"gone\"");

  auto all = cfg.GetAllActiveContextsMap();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->at("kubernetes")->Name, "k");

  // Replaces the dangling "gone" entry, so both known types now resolve.
  ASSERT_TRUE(cfg.SetActiveContext("tarnwell", "t").has_value());
  auto names = cfg.GetAllActiveContextsList();
  ASSERT_TRUE(names.has_value());
  // Sorted first because the list promises no order.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"k", "t"}));
}

TEST(ClientConfigTest, SetActiveContextKeepsAnUnknownName) {
  ClientConfig cfg;
  auto set = cfg.SetActiveContext("kubernetes", "nope");
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error().message(), "could not find context \"nope\"");
  // The failed call has still replaced the entry, and the later query therefore reports the
  // unknown name instead of a missing entry.
  EXPECT_EQ(cfg.CurrentContext.at("kubernetes"), "nope");
  auto active = cfg.GetActiveContext("kubernetes");
  ASSERT_FALSE(active.has_value());
  EXPECT_EQ(active.error().message(), "unable to get current context: could not find context \"nope\"");
}

// The table covers both checks in their order: the number of parts first, then the first part,
// which is compared with case.
TEST(ClientConfigTest, SplitFeaturePath) {
  const ClientConfig cfg;
  const struct {
    const char* path;
    const char* plugin;  // nullptr: error expected
    const char* feature_or_error;
  } cases[] = {
      {"features.global.v2", "global", "v2"},
      {"features..", "", ""},
      {"features.a.b.c", nullptr,
       "unable to parse feature name config parameter into three parts [features.a.b.c]  (was expecting "
       "features.<plugin>.<feature>)"},
      {"", nullptr,
       "unable to parse feature name config parameter into three parts []  (was expecting "
       "features.<plugin>.<feature>)"},
      {"feature.a.b", nullptr,
       "unsupported feature config path parameter [feature] (was expecting 'features.<plugin>.<feature>')"},
      {"Features.a.b", nullptr,
       "unsupported feature config path parameter [Features] (was expecting 'features.<plugin>.<feature>')"},
  };
  for (const auto& c : cases) {
    auto split = cfg.SplitFeaturePath(c.path);
    if (c.plugin == nullptr) {
      // The path is streamed into the failure message to tell which row broke the loop.
      ASSERT_FALSE(split.has_value()) << c.path;
      EXPECT_EQ(split.error().message(), c.feature_or_error);
    } else {
      ASSERT_TRUE(split.has_value()) << c.path;
      EXPECT_EQ(split->first, c.plugin);
      EXPECT_EQ(split->second, c.feature_or_error);
    }
  }
}

TEST(ClientConfigTest, FeatureFlags) {
  // "yes" is deliberately a value that is set but is not one of the accepted boolean words.
  const ClientConfig cfg = WithFeatures({{"on", "T"}, {"off", "false"}, {"empty", ""}, {"yes", "yes"}});
  EXPECT_TRUE(cfg.IsFeatureFlagSet("p", "on"));
  // "off" holds the text "false": it is set, yet not activated further down.
  EXPECT_TRUE(cfg.IsFeatureFlagSet("p", "off"));
  EXPECT_FALSE(cfg.IsFeatureFlagSet("p", "empty"));
  EXPECT_FALSE(cfg.IsFeatureFlagSet("p", "absent"));
  EXPECT_FALSE(cfg.IsFeatureFlagSet("q", "on"));

  EXPECT_EQ(cfg.IsConfigFeatureActivated("features.p.on"), true);
  EXPECT_EQ(cfg.IsConfigFeatureActivated("features.p.off"), false);
  EXPECT_EQ(cfg.IsConfigFeatureActivated("features.p.empty"), false);
  // An unknown plugin reads as false without error, just like an unknown feature.
  EXPECT_EQ(cfg.IsConfigFeatureActivated("features.q.on"), false);
  auto bad = cfg.IsConfigFeatureActivated("features.p.yes");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(),
            "error converting features.p.yes entry 'yes' to boolean value: parsing \"yes\": invalid syntax");
  // Two parts instead of three: the path error is passed on before any lookup.
  auto bad_path = cfg.IsConfigFeatureActivated("features.p");
  ASSERT_FALSE(bad_path.has_value());

  auto all = cfg.GetAllFeatureFlags();
  ASSERT_TRUE(all.has_value());
  // Counts all four entries, since the map is returned unfiltered, with empty and unparsable
  // values included.
  EXPECT_EQ((*all)->at("p").size(), 4u);
}

TEST(ParseBoolTest, AcceptsOnlyTheListedSpellings) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(word), true) << word;
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBool(word), false) << word;
  // Mixed case, surrounding blanks and other common words for true are rejected, as is the empty
  // text; IsConfigFeatureActivated therefore has to handle an empty entry before it parses.
  for (const char* word : {"", "yes", "tRUE", " true", "true ", "2", "on"}) {
    EXPECT_FALSE(ParseBool(word).has_value()) << word;
  }
}

}  // namespace
}  // namespace dral::config::types
