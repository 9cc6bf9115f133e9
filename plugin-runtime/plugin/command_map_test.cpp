/*
 * Checks the path lookups, the filling of map entries, deep copies and the rebuilt documentation
 * tree on one small command tree. The Tree fixture builds that tree afresh for each of its tests
 * and keeps references to its commands, so that results can be compared by address: a lookup has
 * to return the very command, a copy must not. The rebuild tests attach the fixture's root to a
 * local "dral" root and then read the names found under it.
 */
#include "plugin-runtime/plugin/internal/command_map.h"

#include <gtest/gtest.h>

#include "plugin-runtime/cli/internal/help_view.h"

namespace dral::plugin::internal {
namespace {

// Does nothing and succeeds; having a handler is what makes a test command runnable.
errors::Status Ok(cli::Command&, const std::vector<std::string>&) { return {}; }

// The parent takes ownership, and the returned reference is to the command now in the tree.
cli::Command& Add(cli::Command& parent, std::string use, std::vector<std::string> aliases = {},
                  std::string short_description = "") {
  return parent.AddCommand(
      std::make_unique<cli::Command>(cli::CommandOptions{.use = std::move(use),
                                                         .aliases = std::move(aliases),
                                                         .short_description = std::move(short_description),
                                                         .handler = Ok}));
}

// root
//   alpha (al)     "Alpha things"
//     get NAME     "Get one"
//     list         "List all"
//   beta
//     get          "Beta get"
class Tree : public ::testing::Test {
 protected:
  // The members are initialised in the order of declaration, so root has to come before its
  // groups, and each group before its children.
  cli::Command root{cli::CommandOptions{.use = "tool"}};
  cli::Command& alpha = Add(root, "alpha", {"al"}, "Alpha things");
  cli::Command& alpha_get = Add(alpha, "get NAME", {"g"}, "Get one");
  cli::Command& alpha_list = Add(alpha, "list", {}, "List all");
  cli::Command& beta = Add(root, "beta");
  cli::Command& beta_get = Add(beta, "get", {}, "Beta get");
};

TEST_F(Tree, FindSubCommandByHierarchy) {
  struct Case {
    std::vector<std::string> words;
    cli::Command* found;
    cli::Command* parent;
  };
  // The third column is the parent returned beside the command: null for the root, which has none,
  // and for a path that breaks off before its last word.
  const Case cases[] = {
      {{}, &root, nullptr},
      {{"alpha"}, &alpha, &root},
      {{"alpha", "get"}, &alpha_get, &alpha},
      {{"beta", "get"}, &beta_get, &beta},
      {{"alpha", "missing"}, nullptr, &alpha},  // last word missing: the would-be parent
      {{"missing"}, nullptr, &root},
      {{"alpha", "missing", "get"}, nullptr, nullptr},  // middle word missing
      {{"al", "get"}, nullptr, nullptr},                // inner words match names only
      {{"alpha", "g"}, nullptr, &alpha},                // the matcher is by name
  };
  for (const Case& c : cases) {
    auto [found, parent] = findSubCommandByHierarchy(root, c.words, matchOnCommandName);
    EXPECT_EQ(found, c.found) << ::testing::PrintToString(c.words);
    EXPECT_EQ(parent, c.parent) << ::testing::PrintToString(c.words);
  }
  // The matcher decides at the last level only.
  auto by_alias = [](const cli::Command& c, std::string_view w) { return c.HasAlias(w); };
  // "alpha" has to match by name, and only "g" goes through by_alias; with matchOnCommandName the
  // same path found nothing.
  EXPECT_EQ(findSubCommandByHierarchy(root, {"alpha", "g"}, by_alias).first, &alpha_get);
}

TEST_F(Tree, HierarchyFromMappedCommandPath) {
  // An empty mapped path means the root, so the full path below it comes back.
  EXPECT_EQ(hierarchyFromMappedCommandPath("", alpha_get).value(), (std::vector<std::string>{"alpha", "get"}));
  EXPECT_EQ(hierarchyFromMappedCommandPath("alpha", alpha_get).value(), std::vector<std::string>{"get"});
  // Extra blanks in the path do not matter, and a command measured from itself has an empty
  // hierarchy.
  EXPECT_EQ(hierarchyFromMappedCommandPath(" alpha  get ", alpha_get).value(), std::vector<std::string>{});
  EXPECT_EQ(hierarchyFromMappedCommandPath("", root).value(), std::vector<std::string>{});

  // beta exists but does not lie above alpha_get, so the upward walk passes it by; the result is
  // the same error as for a path that names no command.
  auto outside = hierarchyFromMappedCommandPath("beta", alpha_get);
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error().message(), "fail to locate mapped command path 'beta'");
  EXPECT_EQ(hierarchyFromMappedCommandPath("nothing here", alpha_list).error().message(),
            "fail to locate mapped command path 'nothing here'");
}

TEST_F(Tree, GetSourceCommandByPathStopsAtTheDeepestMatch) {
  EXPECT_EQ(getSourceCommandByPath(root, "alpha get"), &alpha_get);
  EXPECT_EQ(getSourceCommandByPath(root, "al g"), &alpha_get);  // aliases count here
  EXPECT_EQ(getSourceCommandByPath(root, "alpha nothing"), &alpha);
  // A first word without a match ends the search, even though a later word names an existing
  // command.
  EXPECT_EQ(getSourceCommandByPath(root, "nothing alpha"), nullptr);
}

TEST_F(Tree, UpdateCommandLevelMapEntriesFillsOnlyWhatIsEmpty) {
  // Stands in for the plugin's info command: the function resolves source paths from its parent,
  // here root.
  cli::Command& info = Add(root, "info");
  PluginDescriptor d;
  d.CommandMap = {
      {.SourceCommandPath = "alpha get", .DestinationCommandPath = "x"},
      {.SourceCommandPath = "alpha", .DestinationCommandPath = "y", .Description = "kept", .Aliases = {"mine"}},
      {.SourceCommandPath = "nothing get", .DestinationCommandPath = "z"},
      {.SourceCommandPath = "alpha nothing", .DestinationCommandPath = "w"},
      {.SourceCommandPath = "", .DestinationCommandPath = "v"},
  };
  updateCommandLevelMapEntries(info, &d);
  EXPECT_EQ(d.CommandMap[0].Description, "Get one");
  EXPECT_EQ(d.CommandMap[0].Aliases, std::vector<std::string>{"g"});
  EXPECT_EQ(d.CommandMap[1].Description, "kept");
  EXPECT_EQ(d.CommandMap[1].Aliases, std::vector<std::string>{"mine"});
  // No command was found for "nothing get", so the entry stays as it was.
  EXPECT_EQ(d.CommandMap[2].Description, "");
  EXPECT_EQ(d.CommandMap[3].Description, "Alpha things");  // filled from the command that was found
  EXPECT_EQ(d.CommandMap[3].Aliases, std::vector<std::string>{"al"});
  // An empty source path is skipped, not resolved to the root.
  EXPECT_EQ(d.CommandMap[4].Description, "");
  updateCommandLevelMapEntries(info, nullptr);  // no descriptor: nothing to do
}

TEST_F(Tree, DeepCopyLeavesTheOriginalTreeAlone) {
  // The copy is changed below in its use line, its hidden flag and a child's description; each
  // change must stay out of the original.
  std::unique_ptr<cli::Command> copy = deepCopy(alpha);
  // A copy starts detached, although alpha itself has a parent.
  EXPECT_EQ(copy->Parent(), nullptr);
  ASSERT_EQ(copy->Commands().size(), 2u);
  EXPECT_NE(copy->Commands()[0], &alpha_get);
  EXPECT_EQ(copy->Commands()[0]->Use(), "get NAME");
  EXPECT_EQ(copy->Commands()[0]->Parent(), copy.get());

  copy->SetUse("renamed");
  copy->SetHidden(true);
  copy->Commands()[0]->SetShort("changed");
  EXPECT_EQ(alpha.Use(), "alpha");
  EXPECT_FALSE(alpha.Hidden());
  EXPECT_EQ(alpha_get.Short(), "Get one");
  EXPECT_EQ(alpha_get.Parent(), &alpha);
  EXPECT_EQ(alpha.Commands().size(), 2u);
  EXPECT_EQ(alpha.Parent(), &root);
}

TEST_F(Tree, DeepCopyMakesTheCopiedHelpCommandItsOwn) {
  ASSERT_TRUE(root.Execute({"beta", "get"}).has_value());  // adds the help command to the root
  ASSERT_NE(root.HelpCommand(), nullptr);
  std::unique_ptr<cli::Command> copy = deepCopy(root);
  ASSERT_NE(copy->HelpCommand(), nullptr);
  // Two different commands: had the pointer merely been carried over, the copy would name a help
  // command in the original tree.
  EXPECT_NE(copy->HelpCommand(), root.HelpCommand());
  EXPECT_EQ(copy->HelpCommand()->Parent(), copy.get());
  EXPECT_FALSE(cli::internal::HelpView(*copy->HelpCommand()).IsAvailableCommand());
}

// Use lines in the order of Commands(), for comparing one level of a tree at a time.
std::vector<std::string> Names(const cli::Command& command) {
  std::vector<std::string> out;
  for (const cli::Command* c : command.Commands()) out.emplace_back(c->Use());
  return out;
}

// The entries are listed parent first to show that the rebuild reorders them. "alpha get" is
// handled first and creates ops and a bare alpha on its way to fetch; the entry for "alpha" then
// finds "ops alpha" taken.
TEST_F(Tree, RebuildMapsChildFirstAndDropsAParentLandingOnAnExistingCommand) {
  cli::Command docs(cli::CommandOptions{.use = "dral"});
  PluginDescriptor d;
  d.CommandMap = {
      {.SourceCommandPath = "alpha", .DestinationCommandPath = "ops alpha"},
      {.SourceCommandPath = "alpha get", .DestinationCommandPath = "ops alpha fetch", .Aliases = {"f1", "f2"}},
  };
  rebuildDralCommandTree(docs, root, &d);
  EXPECT_EQ(d.CommandMap[0].SourceCommandPath, "alpha get");  // sorted, deepest first
  // The plugin's root comes first because it is attached before any mapping is done.
  EXPECT_EQ(Names(docs), (std::vector<std::string>{"tool", "ops"}));
  EXPECT_EQ(root.Parent(), &docs);
  cli::Command* ops = docs.Commands()[1];
  ASSERT_EQ(Names(*ops), std::vector<std::string>{"alpha"});
  cli::Command* bare_alpha = ops->Commands()[0];
  EXPECT_FALSE(bare_alpha->Runnable());  // the bare command made for "ops alpha fetch"; the copy of alpha was dropped
  ASSERT_EQ(Names(*bare_alpha), std::vector<std::string>{"fetch"});
  cli::Command* fetch = bare_alpha->Commands()[0];
  EXPECT_EQ(fetch->Aliases(), (std::vector<std::string>{"fetch", "f1", "f2"}));
  // The entry has no description, so the one copied from the source stays.
  EXPECT_EQ(fetch->Short(), "Get one");
  EXPECT_TRUE(fetch->Runnable());
  // Hiding is for a plugin root that is itself mapped, and here only commands below it are.
  EXPECT_FALSE(root.Hidden());
  // The plugin's own tree is unchanged.
  EXPECT_EQ(alpha_get.Use(), "get NAME");
  EXPECT_EQ(alpha_get.Parent(), &alpha);
}

TEST_F(Tree, RebuildOfTheRootHidesItAndPlacesACopyUnderABareCommand) {
  cli::Command docs(cli::CommandOptions{.use = "dral"});
  // Hidden before the rebuild, to see whether the flag is carried into the copy.
  alpha.SetHidden(true);
  PluginDescriptor d;
  d.CommandMap = {{.SourceCommandPath = "", .DestinationCommandPath = "x y", .Description = "Mapped root"},
                  {.SourceCommandPath = "gamma", .DestinationCommandPath = "z"}};  // names nothing
  rebuildDralCommandTree(docs, root, &d);
  EXPECT_TRUE(root.Hidden());
  // There is no "z": an entry whose source is not found creates nothing, not even its destination.
  ASSERT_EQ(Names(docs), (std::vector<std::string>{"tool", "x"}));
  cli::Command* x = docs.Commands()[1];
  ASSERT_EQ(Names(*x), std::vector<std::string>{"y"});
  cli::Command* y = x->Commands()[0];
  // The copy is taken before the root is hidden, and mapCommand makes it visible in any case.
  EXPECT_FALSE(y->Hidden());
  EXPECT_EQ(y->Short(), "Mapped root");
  EXPECT_EQ(Names(*y), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_TRUE(y->Commands()[0]->Hidden());  // copies keep their settings
}

// Three calls that must leave docs as it was: an entry without a destination, no entry at all, and
// a destination already in use.
TEST(MapCommand, WithoutDestinationOrWithAnExistingOneAttachesNothing) {
  cli::Command docs(cli::CommandOptions{.use = "dral"});
  Add(docs, "taken");
  CommandMapEntry none{.SourceCommandPath = "a"};
  mapCommand(docs, std::make_unique<cli::Command>(cli::CommandOptions{.use = "a"}), &none);
  mapCommand(docs, std::make_unique<cli::Command>(cli::CommandOptions{.use = "a"}), nullptr);
  CommandMapEntry taken{.SourceCommandPath = "a", .DestinationCommandPath = "taken"};
  mapCommand(docs, std::make_unique<cli::Command>(cli::CommandOptions{.use = "a", .handler = Ok}), &taken);
  EXPECT_EQ(Names(docs), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace dral::plugin::internal
