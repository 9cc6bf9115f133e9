/*
 * Turns a plugin descriptor into one line of JSON. The pairs go into an ordered object in the
 * order they are to appear, so moving an append moves the key in the output. Two local helpers
 * build the nested arrays for string lists and command-map entries, and the finished object is
 * marshalled once at the end.
 */
#include "plugin-runtime/plugin/internal/info.h"

#include "plugin-runtime/json/json.h"

namespace dral::plugin::internal {
namespace {

json::Value Strings(const std::vector<std::string>& list) {
  json::Array array;
  array.reserve(list.size());
  for (const std::string& s : list) array.emplace_back(s);
  return array;
}

json::Value commandMap(const std::vector<CommandMapEntry>& entries) {
  json::Array array;
  array.reserve(entries.size());
  for (const CommandMapEntry& e : entries) {
    json::Object object{{"srcPath", e.SourceCommandPath},
                        {"dstPath", e.DestinationCommandPath},
                        {"overrides", e.Overrides},
                        {"description", e.Description}};
    // The four keys above are written even when empty; only aliases disappear, so an entry without
    // them ends at "description":"".
    if (!e.Aliases.empty()) object.emplace_back("aliases", Strings(e.Aliases));
    array.emplace_back(std::move(object));
  }
  return array;
}

}  // namespace

errors::Result<std::string> PluginInfoJSON(const PluginDescriptor& d, std::string_view runtime_version,
                                           std::string_view binary_arch) {
  // These seven keys stay when their value is empty: an unset Digest gives "digest":"".
  json::Object object{{"name", d.Name},         {"description", d.Description}, {"version", d.Version},
                      {"buildSHA", d.BuildSHA}, {"digest", d.Digest},           {"group", d.Group},
                      {"docURL", d.DocURL}};
  if (d.Hidden) object.emplace_back("hidden", true);
  // Written unconditionally, since 0 is printed as a value too; negative values such as -2 keep
  // their sign.
  object.emplace_back("completionType", static_cast<int64_t>(d.CompletionType));
  if (!d.CompletionArgs.empty()) object.emplace_back("completionArgs", Strings(d.CompletionArgs));
  if (!d.CompletionCommand.empty()) object.emplace_back("completionCmd", d.CompletionCommand);
  if (!d.Aliases.empty()) object.emplace_back("aliases", Strings(d.Aliases));
  if (!d.DefaultFeatureFlags.empty()) {
    json::Object flags;  // std::map iterates its keys in ascending byte order
    for (const auto& [name, on] : d.DefaultFeatureFlags) flags.emplace_back(name, on);
    object.emplace_back("defaultFeatureFlags", std::move(flags));
  }
  if (!d.CommandMap.empty()) object.emplace_back("commandMap", commandMap(d.CommandMap));
  object.emplace_back("pluginRuntimeVersion", runtime_version);
  object.emplace_back("binaryArch", binary_arch);
  // A marshalling error reaches the caller through the returned Result.
  return json::Marshal(object);
}

}  // namespace dral::plugin::internal
