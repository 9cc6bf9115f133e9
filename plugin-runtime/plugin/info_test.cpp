/*
 * Pins the info line by comparing it whole with the expected text, so a changed key order, an
 * added or lost key, or different escaping fails a test. One test uses a sparse descriptor, the
 * other fills the optional fields.
 */
#include "plugin-runtime/plugin/internal/info.h"

#include <gtest/gtest.h>

namespace dral::plugin::internal {
namespace {

// Digest, DocURL and the optional fields stay at their defaults, which lets the first test see
// which keys survive without a value.
PluginDescriptor telemetry() {
  return PluginDescriptor{.Name = "telemetry",
                          .Description = "Telemetry for DRAL Workload CLI",
                          .Version = "v8.0.3",
                          .BuildSHA = "c87538b",
                          .Group = "Run"};
}

TEST(PluginInfoJSON, PlainDescriptorHasOnlyTheAlwaysPresentKeys) {
  PluginDescriptor d = telemetry();
  // The hook is set to show that it leaves no trace in the JSON.
  d.PostInstallHook = []() -> errors::Status { return {}; };
  EXPECT_EQ(PluginInfoJSON(d, "v1.0.2-dev", "amd64").value(),
            R"({"name":"telemetry","description":"Telemetry for DRAL Workload CLI","version":"v8.0.3",)"
            R"("buildSHA":"c87538b","digest":"","group":"Run","docURL":"","completionType":0,)"
            R"("pluginRuntimeVersion":"v1.0.2-dev","binaryArch":"amd64"})");
}

TEST(PluginInfoJSON, EveryOptionalKeyInOrder) {
  PluginDescriptor d = telemetry();
  d.Description = "a<b & \xe2\x80\xa8";
  d.Hidden = true;
  d.CompletionType = -2;
  d.CompletionArgs = {"x"};
  d.CompletionCommand = "complete";
  d.Aliases = {"tm", "tel"};
  // Given out of order on purpose: the output sorts by byte, so the capital in "Alpha" (0x41)
  // precedes "beta" (0x62) and "zeta" (0x7a).
  d.DefaultFeatureFlags = {{"zeta", false}, {"Alpha", true}, {"beta", true}};
  // The first entry has an empty alias list and loses the key; the second sets no Overrides and
  // still prints "overrides":"".
  d.CommandMap = {
      {.SourceCommandPath = "cli-usage-analytics",
       .DestinationCommandPath = "ceip",
       .Overrides = "o",
       .Description = "",
       .Aliases = {}},
      {.SourceCommandPath = "", .DestinationCommandPath = "ops telemetry", .Description = "Root", .Aliases = {"t"}}};
  EXPECT_EQ(PluginInfoJSON(d, "", "arm64").value(),
            R"({"name":"telemetry","description":"a\u003cb \u0026 \u2028","version":"v8.0.3",)"
            R"("buildSHA":"c87538b","digest":"","group":"Run","docURL":"","hidden":true,"completionType":-2,)"
            R"("completionArgs":["x"],"completionCmd":"complete","aliases":["tm","tel"],)"
            R"("defaultFeatureFlags":{"Alpha":true,"beta":true,"zeta":false},)"
            R"("commandMap":[{"srcPath":"cli-usage-analytics","dstPath":"ceip","overrides":"o","description":""},)"
            R"({"srcPath":"","dstPath":"ops telemetry","overrides":"","description":"Root","aliases":["t"]}],)"
            R"("pluginRuntimeVersion":"","binaryArch":"arm64"})");
}

}  // namespace
}  // namespace dral::plugin::internal
