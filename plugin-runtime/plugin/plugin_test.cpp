/*
 * Checks how a plugin is built from a descriptor and how its command tree runs. The tests start
 * from a valid descriptor, change it where the case needs it, then inspect the tree or execute a
 * command line and look at the status, the text or the annotations. The descriptor is declared
 * before the plugin and so outlives it, because the standard commands go on referring to it.
 */
#include "plugin-runtime/plugin/plugin.h"

#include <gtest/gtest.h>

#include "plugin-runtime/plugin/internal/root.h"

namespace dral::plugin::internal {
namespace {

// Passes validation as it stands, so a failure in a test comes from what that test changed.
PluginDescriptor Valid() {
  return PluginDescriptor{.Name = "tool", .Description = "Tool things", .Version = "v1.0.0", .Group = "Run"};
}

TEST(NewPlugin, InvalidDescriptorBuildsNothing) {
  PluginDescriptor d = Valid();
  d.Name = "";
  auto made = NewPlugin(d);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message(), "invalid PluginDescriptor specified: plugin name cannot be empty");

  // With just the name set, validation reports several failures at once, joined by "; ". The empty
  // version alone yields two: it is empty, and it is not a semantic version.
  PluginDescriptor only_name{.Name = "tool"};
  EXPECT_EQ(NewPlugin(only_name).error().message(),
            "invalid PluginDescriptor specified: plugin \"tool\": version cannot be empty; "
            "plugin \"tool\": version \"\" is not a valid semantic version; "
            "plugin \"tool\": description cannot be empty; plugin \"tool\": group cannot be empty");
}

TEST(NewPlugin, RootCarriesTheStandardCommandsHiddenAndTheVerboseFlag) {
  PluginDescriptor d = Valid();
  d.Aliases = {"t"};
  auto made = NewPlugin(d);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  const cli::Command& root = *made->Cmd;
  EXPECT_EQ(root.Use(), "tool");
  EXPECT_EQ(root.Short(), "Tool things");
  EXPECT_EQ(root.Aliases(), std::vector<std::string>{"t"});
  EXPECT_EQ(root.DisplayName(), "tool");
  EXPECT_FALSE(root.Runnable());
  std::vector<std::string> children;
  // The children come in the order they were added: three from newRootCmd, then three from
  // NewPlugin.
  for (const cli::Command* child : root.Commands()) {
    children.emplace_back(child->Use());
    EXPECT_TRUE(child->Hidden()) << child->Use();
  }
  EXPECT_EQ(children,
            (std::vector<std::string>{"describe", "version", "info", "lint", "generate-docs", "post-install"}));
  const cli::Flag* verbose = root.PersistentFlags().Lookup("verbose");
  ASSERT_NE(verbose, nullptr);
  EXPECT_EQ(verbose->value->Type(), "int32");
  EXPECT_FALSE(verbose->HasShorthand());
  EXPECT_EQ(verbose->default_value, "0");
  EXPECT_EQ(verbose->usage, "Sets the log level between 0 to 9 for this command invocation.");
  EXPECT_TRUE(d.PostInstallHook);  // defaulted in place
}

// Every command of a plugin's tree is the plugin's own: a help request of
// one plugin's `lint` leaves nothing set in another's.
TEST(NewPlugin, EachPluginHasALintCommandOfItsOwn) {
  PluginDescriptor d = Valid();
  auto first = NewPlugin(d);
  auto second = NewPlugin(d);
  ASSERT_TRUE(first.has_value() && second.has_value());
  // Finds the direct child whose use line is exactly "lint". It gives null when there is none,
  // which the assertions below rule out before the results are dereferenced.
  const auto lint_of = [](const Plugin& plugin) -> const cli::Command* {
    for (const cli::Command* child : plugin.Cmd->Commands()) {
      if (child->Use() == "lint") return child;
    }
    return nullptr;
  };
  ASSERT_NE(lint_of(*first), nullptr);
  ASSERT_NE(lint_of(*second), nullptr);
  EXPECT_NE(lint_of(*first), lint_of(*second));
  // Each lint command points to its own plugin's root, so a walk up from it cannot end in the
  // other tree.
  EXPECT_EQ(lint_of(*first)->Parent(), first->Cmd.get());
  EXPECT_EQ(lint_of(*second)->Parent(), second->Cmd.get());
}

TEST(GetPluginInvokedAs, LastRootMappingWinsWithAllItsWords) {
  PluginDescriptor d = Valid();
  EXPECT_EQ(getPluginInvokedAs(d), "tool");
  // The name goes from "tool" to "first", stays so past "run", then becomes "operations  tool"
  // with both spaces kept. The last source path is a single space, which is not empty, so that
  // entry does not count.
  d.CommandMap = {{.SourceCommandPath = "", .DestinationCommandPath = "first"},
                  {.SourceCommandPath = "run", .DestinationCommandPath = "other"},
                  {.SourceCommandPath = "", .DestinationCommandPath = "operations  tool"},
                  {.SourceCommandPath = " ", .DestinationCommandPath = "not the root"}};
  EXPECT_EQ(getPluginInvokedAs(d), "operations  tool");

  // The last root mapping wins even when its destination is empty: the root
  // then shows no name at all, not the plugin's.
  d.CommandMap.push_back({.SourceCommandPath = "", .DestinationCommandPath = ""});
  EXPECT_EQ(getPluginInvokedAs(d), "");
  auto made = NewPlugin(d);
  ASSERT_TRUE(made.has_value());
  // A display name set to empty text still counts as set, so the command path is empty too instead
  // of falling back to "tool".
  EXPECT_TRUE(made->Cmd->HasDisplayName());
  EXPECT_EQ(made->Cmd->DisplayName(), "");
  EXPECT_EQ(made->Cmd->CommandPath(), "");
}

TEST(Execute, TargetAnnotationFlowsDownWithoutOverwriting) {
  PluginDescriptor d = Valid();
  auto made = NewPlugin(d);
  ASSERT_TRUE(made.has_value());
  std::map<std::string, std::string> seen_by_handler;
  // The tree is root, group (one), child, grandchild (two), leaf, with sibling directly under the
  // root. So child takes "one", grandchild keeps "two", leaf takes "two" from its nearest
  // ancestor, and sibling gets nothing because the root has no target.
  auto group = std::make_unique<cli::Command>(cli::CommandOptions{.use = "group", .annotations = {{"target", "one"}}});
  cli::Command& child = group->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "child"}));
  cli::Command& grandchild = child.AddCommand(std::make_unique<cli::Command>(
      cli::CommandOptions{.use = "grandchild",
                          .annotations = {{"target", "two"}},
                          .handler = [&](cli::Command& self, const std::vector<std::string>&) -> errors::Status {
                            // Copied during the run, so the check covers what a handler sees and
                            // not just the tree afterwards.
                            seen_by_handler = self.Annotations();
                            return {};
                          }}));
  cli::Command& leaf = grandchild.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "leaf"}));
  cli::Command& sibling = made->Cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{.use = "sibling"}));
  // Moving the unique_ptr hands over ownership but leaves the commands where they are in memory,
  // so child, grandchild and leaf remain valid references.
  made->AddCommands(std::move(group));

  ASSERT_TRUE(made->Execute({"group", "child", "grandchild"}).has_value());
  EXPECT_EQ(child.Annotations().at("target"), "one");
  EXPECT_EQ(seen_by_handler.at("target"), "two");
  EXPECT_EQ(leaf.Annotations().at("target"), "two");
  EXPECT_FALSE(sibling.Annotations().contains("target"));
  EXPECT_FALSE(made->Cmd->Annotations().contains("target"));
}

TEST(Execute, FailuresArePrintedWithUsageUnlessSilenced) {
  PluginDescriptor d = Valid();
  d.PostInstallHook = []() -> errors::Status { return errors::New("hook failed"); };
  auto made = NewPlugin(d);
  ASSERT_TRUE(made.has_value());
  made->Cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "fail", .handler = [](cli::Command&, const std::vector<std::string>&) -> errors::Status {
        return errors::New("boom");
      }}));
  std::string err;
  // Set on the root, this sink also receives the errors of the commands below it.
  made->Cmd->SetErr([&err](std::string_view text) { err += text; });

  auto failed = made->Execute({"post-install"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "hook failed");
  // The whole text is one line: a failing hook prints no usage, whereas the fail command below,
  // which does not silence it, prints its usage after the error.
  EXPECT_EQ(err, "Error: hook failed\n");

  // The sink appends, so the text of the first run has to go before the second is checked.
  err.clear();
  ASSERT_FALSE(made->Execute({"fail"}).has_value());
  EXPECT_TRUE(err.starts_with("Error: boom\n")) << err;
  EXPECT_NE(err.find("  dral tool fail [flags]\n"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\n\n")) << err;
}

TEST(Execute, PostInstallRunsTheHookSetAfterTheCommandWasMade) {
  PluginDescriptor d = Valid();
  auto made = NewPlugin(d);
  ASSERT_TRUE(made.has_value());
  bool ran = false;
  // Replaced after NewPlugin, yet this hook is the one that runs: the command reads it from the
  // descriptor at run time and keeps no copy from construction. The surplus words on the command
  // line do not make it fail.
  d.PostInstallHook = [&ran]() -> errors::Status {
    ran = true;
    return {};
  };
  EXPECT_TRUE(made->Execute({"post-install", "extra", "args"}).has_value());
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace dral::plugin::internal
