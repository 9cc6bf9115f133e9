/*
 * Answers questions about a configuration record already in memory, without touching the file.
 * Context queries start from the type's entry in CurrentContext and resolve its name through
 * GetContext; feature queries split a dotted path, look the entry up and parse its text.
 * SetActiveContext alone changes the record. Returned pointers refer into the record, so they must
 * not outlive it or a change to the container they point into.
 */
#include "plugin-runtime/config/types/client_config.h"

#include "plugin-runtime/base/bool_words.h"

namespace dral::config::types {

errors::Result<bool> ParseBool(std::string_view text) {
  if (const auto value = base::ParseBoolWord(text, base::BoolWords::kFlag)) return *value;
  return errors::New("parsing " + errors::Quote(text) + ": invalid syntax");
}

errors::Result<const Context*> ClientConfig::GetContext(std::string_view name) const {
  for (const auto& context : KnownContexts) {
    // Null list entries are skipped before the name is read.
    if (context && context->Name == name) return &*context;
  }
  return errors::New("could not find context " + errors::Quote(name));
}

bool ClientConfig::HasContext(std::string_view name) const { return GetContext(name).has_value(); }

errors::Result<const Context*> ClientConfig::GetActiveContext(std::string_view type) const {
  const auto entry = CurrentContext.find(type);
  // An entry with an empty name counts as no entry, so it gives the "no current context" error and
  // not a failed lookup of "".
  if (entry == CurrentContext.end() || entry->second.empty()) {
    return errors::New("no current context set for type " + errors::Quote(type));
  }
  auto context = GetContext(entry->second);
  if (!context) return errors::New("unable to get current context: " + context.error().message());
  return context;
}

errors::Result<std::map<ContextType, const Context*>> ClientConfig::GetAllActiveContextsMap() const {
  std::map<ContextType, const Context*> active;
  // Walks the known types and not CurrentContext, so an entry under any other type is never
  // reported.
  for (std::string_view type : allContextTypes) {
    // A type without a usable active context is simply left out.
    if (auto context = GetActiveContext(type)) active.emplace(std::string(type), *context);
  }
  return active;
}

errors::Result<std::vector<std::string>> ClientConfig::GetAllActiveContextsList() const {
  auto active = GetAllActiveContextsMap();
  if (!active) return active.error();
  std::vector<std::string> names;
  names.reserve(active->size());
  // One name is added per type, so a context that is active for both types appears twice.
  for (const auto& [type, context] : *active) names.push_back(context->Name);
  return names;
}

errors::Status ClientConfig::SetActiveContext(std::string_view type, std::string_view name) {
  // Stored before the lookup, which is why the entry remains when the name turns out to be
  // unknown.
  CurrentContext[std::string(type)] = std::string(name);
  if (auto context = GetContext(name); !context) return context.error();
  return {};
}

const std::map<std::string, std::string>* ClientConfig::GetEnvConfigurations() const {
  if (!ClientOptions) return nullptr;
  return &ClientOptions->Env;
}

errors::Result<std::pair<std::string, std::string>> ClientConfig::SplitFeaturePath(std::string_view path) const {
  // Empty parts are kept: "features.." gives "features", "" and "" and passes the count, while ""
  // gives a single empty part and fails it.
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) {
    return errors::New("unable to parse feature name config parameter into three parts [" + std::string(path) +
                       "]  (was expecting features.<plugin>.<feature>)");
  }
  if (parts[0] != "features") {
    return errors::New("unsupported feature config path parameter [" + std::string(parts[0]) +
                       "] (was expecting 'features.<plugin>.<feature>')");
  }
  // The parts are views into path; building strings here lets the result outlive the caller's
  // text.
  return std::pair<std::string, std::string>(parts[1], parts[2]);
}

errors::Result<const std::map<std::string, FeatureMap, std::less<>>*> ClientConfig::GetAllFeatureFlags() const {
  if (!ClientOptions || !ClientOptions->Features) return errors::New("not found");
  return &*ClientOptions->Features;
}

namespace {

// The feature's entry, or nullptr when any step on the way is absent.
const std::string* FindFeature(const ClientConfig& cfg, std::string_view plugin, std::string_view feature) {
  if (!cfg.ClientOptions || !cfg.ClientOptions->Features) return nullptr;
  const auto& features = *cfg.ClientOptions->Features;
  const auto plugins = features.find(plugin);
  if (plugins == features.end()) return nullptr;
  const auto entry = plugins->second.find(feature);
  if (entry == plugins->second.end()) return nullptr;
  return &entry->second;
}

}  // namespace

bool ClientConfig::IsFeatureFlagSet(std::string_view plugin, std::string_view feature) const {
  const std::string* entry = FindFeature(*this, plugin, feature);
  // Tells whether a value is present, not whether it is true: an entry "false" counts as set.
  return entry != nullptr && !entry->empty();
}

errors::Result<bool> ClientConfig::IsConfigFeatureActivated(std::string_view path) const {
  auto names = SplitFeaturePath(path);
  if (!names) return names.error();
  const std::string* entry = FindFeature(*this, names->first, names->second);
  // Only a malformed path or an unparsable value is an error; a feature nobody configured is
  // simply off.
  if (entry == nullptr || entry->empty()) return false;
  auto value = ParseBool(*entry);
  if (!value) {
    return errors::New("error converting " + std::string(path) + " entry '" + *entry +
                       "' to boolean value: " + value.error().message());
  }
  return value;
}

}  // namespace dral::config::types
