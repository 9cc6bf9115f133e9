// descriptor: the plugin's metadata record and its validation.
//
//   plugin::PluginDescriptor descriptor{.Name = "telemetry", .Description = "...",
//                                       .Version = "v8.0.3", .Group = "Run"};
//   plugin::ApplyDefaultConfig(descriptor);           // a no-op post-install hook
//   if (auto ok = plugin::ValidatePlugin(descriptor); !ok)
//     std::puts(ok.error().message().c_str());
//
// The descriptor is owned by the caller of NewPlugin (plugin.h) for the whole
// run; the plugin object and its standard commands refer to it, so changes
// made later (defaults, `info` filling in the command map, `generate-docs`
// sorting it) are seen by all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugin-runtime/errors/errors.h"

namespace dral::plugin {

// The host tool's command group under which the plugin is listed.
using CmdGroup = std::string;
// How the host tool completes the plugin's arguments; written as a number.
using PluginCompletionType = int32_t;
// An action without arguments run by `post-install`.
using Hook = std::function<errors::Status()>;

// One place where the host tool shows one of the plugin's commands.
struct CommandMapEntry {
  // The command inside the plugin, by the names below the root separated by
  // spaces; empty for the root itself.
  std::string SourceCommandPath{};
  // The path under which the host tool shows it.
  std::string DestinationCommandPath{};
  // Carried to the host tool, not interpreted here.
  std::string Overrides{};
  // Replacement short description (filled from the command when empty).
  std::string Description{};
  // Aliases of the mapped command (filled from the command when empty).
  std::vector<std::string> Aliases{};
};

struct PluginDescriptor {
  std::string Name{};
  std::string Description{};
  std::string Version{};
  std::string BuildSHA{};
  std::string Digest{};
  CmdGroup Group{};
  std::string DocURL{};
  bool Hidden = false;
  PluginCompletionType CompletionType = 0;
  std::vector<std::string> CompletionArgs{};
  std::string CompletionCommand{};
  std::vector<std::string> Aliases{};
  Hook PostInstallHook{};
  std::map<std::string, bool> DefaultFeatureFlags{};
  std::vector<CommandMapEntry> CommandMap{};
};

// Fills in what a descriptor may leave out: a post-install hook that does
// nothing. No other field is defaulted.
void ApplyDefaultConfig(PluginDescriptor& descriptor);

// Checks name, version, description and group. Every rule runs; the messages
// of the failing ones are joined with "; ". A descriptor named "builder" is
// always accepted.
errors::Status ValidatePlugin(const PluginDescriptor& descriptor);

// Whether the text is a version the descriptor accepts: "v" and a major
// number, optionally ".minor" and ".patch"; only the full form may go on with
// "-prerelease" and "+build" identifiers.
bool IsSemanticVersion(std::string_view version);

}  // namespace dral::plugin
