#include "plugin-runtime/config/internal/store.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "plugin-runtime/base/files.h"
#include "plugin-runtime/base/path.h"
#include "plugin-runtime/base/root_links.h"
#include "plugin-runtime/config/internal/file_io.h"
#include "plugin-runtime/config/internal/location.h"
#include "plugin-runtime/config/location.h"
#include "plugin-runtime/config/lock.h"
#include "plugin-runtime/config/nodeutils/nodeutils.h"
#include "plugin-runtime/config/types/codec.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/yaml/emit.h"
#include "plugin-runtime/yaml/parse.h"

namespace dral::config {
namespace internal {
namespace {

constexpr std::string_view kCLIKey = "cli";

// Gives a document without a usable root an empty block mapping, keeping
// the comments it carries (a file of only comments keeps them on update).
void EnsureMappingRoot(yaml::Node& document) {
  if (document.content.empty()) {
    document.content.push_back(yaml::NewMapping());
    return;
  }
  yaml::Node& root = document.content[0];
  if (root.kind == yaml::Kind::kScalar && root.IsNull()) {
    root.kind = yaml::Kind::kMapping;
    root.tag = std::string(yaml::kMapTag);
    root.value.clear();
    root.style = yaml::Style::kNone;
  }
}

// Whether `text`, written plain, reads back as exactly this text with `tag`.
bool ReadsBackWithTag(std::string_view text, std::string_view tag) {
  auto parsed = yaml::Parse(text);
  if (!parsed || parsed->size() != 1 || (*parsed)[0].content.size() != 1) return text.empty() && tag == yaml::kNullTag;
  const yaml::Node& scalar = (*parsed)[0].content[0];
  return scalar.kind == yaml::Kind::kScalar && scalar.style == yaml::Style::kNone && scalar.value == text &&
         scalar.tag == tag;
}

}  // namespace

CfgOption WithCfgPath(std::string path) {
  return [path = std::move(path)](CfgOptions& options) { options.CfgPath = path; };
}

errors::Result<types::ClientConfig> convertNodeToClientConfig(const yaml::Node& node) {
  auto decoded = types::DecodeClientConfig(node);
  if (!decoded) return errors::Wrap(decoded.error(), "failed to convert node to ClientConfig");
  return decoded;
}

errors::Result<yaml::Node> convertObjectToNode(const types::ClientConfig& config) {
  auto encoded = types::EncodeClientConfig(config);
  if (!encoded) return errors::Wrap(encoded.error(), "failed to convert obj to node");
  auto text = yaml::Emit(*encoded);
  if (!text) return errors::Wrap(text.error(), "failed to convert obj to node");
  auto parsed = yaml::Parse(*text);
  if (!parsed) return errors::Wrap(parsed.error(), "failed to unmarshal bytes to node");
  if (parsed->empty()) return errors::New("failed to unmarshal bytes to node: no document");
  return std::move((*parsed)[0]);
}

errors::Result<yaml::Node> newClientConfigNode() {
  auto document = convertObjectToNode(types::ClientConfig{});
  if (!document) return document;
  EnsureMappingRoot(*document);
  document->content[0].style = yaml::Style::kNone;  // "{}" is read as flow
  return document;
}

std::vector<std::string> RecoveryDirs(const std::string& config_path, const Location& location) {
  // Beside the lock file first, then the user's local directory, then the
  // home directory itself: a write in place is often taken because the
  // configuration's own directory is not the user's.
  std::vector<std::string> dirs = {base::DirPath(config_path)};
  for (const std::string& dir : {location.local_dir, location.home_dir}) {
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  return dirs;
}

std::vector<std::string> RecoveryDirs(const std::string& config_path) {
  // Without a home directory, only the file's own.
  auto location = FindLocation();
  if (!location) return {base::DirPath(config_path)};
  return RecoveryDirs(config_path, *location);
}

errors::Result<ConfigText> ReadConfigText(ReadFailure on_failure) {
  auto location = FindLocation();
  if (!location) return errors::Wrap(location.error(), "failed getting client config path");
  return ReadConfigText(on_failure, *location);
}

errors::Result<ConfigText> ReadConfigText(ReadFailure on_failure, const Location& location) {
  const std::string& path = location.config_path;
  // Root with a user's HOME reads nothing through a link of the user's to a
  // file not theirs, or to none: a reader then sees an empty configuration,
  // an update fails before it writes.
  if (auto followed = base::MayFollowAsRoot(path); !followed) {
    if (on_failure == ReadFailure::kFail) {
      return errors::Wrap(errors::Error(errors::EscapeControls(followed.error())), "failed to read config file");
    }
    return ConfigText{};
  }
  // What a write killed half-way through left is put right before anyone
  // reads. A reader goes on without (it only reads); an update stops, rather
  // than build on a text that is not whole.
  if (auto recovered = RecoverInterruptedSave(path, RecoveryDirs(path, location));
      !recovered && on_failure == ReadFailure::kFail) {
    return errors::Wrap(recovered.error(), "failed to recover the config file");
  }
  auto text = base::ReadRegularFile(path, yaml::kMaxInputBytes);
  if (!text) {
    if (on_failure == ReadFailure::kFail)
      return errors::Wrap(errors::Error(errors::EscapeControls(text.error())), "failed to read config file");
    return ConfigText{};
  }
  return std::move(*text);
}

errors::Result<Documents> ParseConfigText(const ConfigText& text) {
  auto empty_config = []() -> errors::Result<Documents> {
    auto fresh = newClientConfigNode();
    if (!fresh) return errors::Wrap(fresh.error(), "failed to create new client config");
    Documents documents;
    documents.push_back(std::move(*fresh));
    return documents;
  };
  if (!text || text->empty()) return empty_config();

  auto documents = yaml::Parse(*text);
  if (!documents) return errors::Wrap(documents.error(), "failed to construct struct from config data");
  if (documents->empty()) return empty_config();

  yaml::Node& first = (*documents)[0];
  EnsureMappingRoot(first);
  // The root is written in block layout; an explicit tag on it stays, as
  // data ("--- !!set" is a set, not a mapping).
  first.content[0].style &= yaml::Style::kTagged;
  return documents;
}

errors::Result<Documents> getConfigNodeNoLock(ReadFailure on_failure) {
  auto text = ReadConfigText(on_failure);
  if (!text) return text.error();
  return ParseConfigText(*text);
}

errors::Result<Documents> getConfigNodeNoLock(ReadFailure on_failure, const Location& location) {
  auto text = ReadConfigText(on_failure, location);
  if (!text) return text.error();
  return ParseConfigText(*text);
}

errors::Result<Documents> getConfigNode(ReadFailure on_failure, const deadline::Deadline* deadline) {
  // Worked out once for the lock and the read. Without it the lock stops
  // the process, naming the failure.
  const auto location = FindLocation();
  ConfigLock lock(deadline, PathOf(location));
  if (!lock.status()) return lock.status().error();
  return getConfigNodeNoLock(on_failure, *location);
}

errors::Result<yaml::Node> prepareClientConfigNode(yaml::Node& document) {
  auto fresh = newClientConfigNode();
  if (!fresh) return errors::Wrap(fresh.error(), "failed to create new client config node");
  yaml::Node& root = fresh->content[0];
  // Only a mapping's entries are configuration entries; another root (a
  // list, a text) reads as an empty configuration rather than as pairs made
  // up from its items.
  if (!document.content.empty() && document.content[0].kind == yaml::Kind::kMapping) {
    std::vector<yaml::Node>& entries = document.content[0].content;
    root.content.reserve(root.content.size() + entries.size());
    for (yaml::Node& entry : entries) root.content.push_back(std::move(entry));
    entries.clear();
  }
  return fresh;
}

errors::Result<yaml::Node> getClientConfigNode(ReadFailure on_failure, const deadline::Deadline* deadline) {
  auto documents = getConfigNode(on_failure, deadline);
  if (!documents) return documents.error();
  return prepareClientConfigNode((*documents)[0]);
}

errors::Result<yaml::Node> getClientConfigNodeNoLock(ReadFailure on_failure) {
  auto documents = getConfigNodeNoLock(on_failure);
  if (!documents) return documents.error();
  return prepareClientConfigNode((*documents)[0]);
}

errors::Result<std::string> getCEIPOptIn(const yaml::Node& document) {
  auto config = convertNodeToClientConfig(document);
  if (!config) return config.error();
  if (!config->CoreCliOptions) return errors::New("ceipOptIn not found");
  return std::move(config->CoreCliOptions->CEIPOptIn);
}

errors::Result<types::TelemetryOptions> getCLITelemetryOptions(const yaml::Node& document) {
  auto config = convertNodeToClientConfig(document);
  if (!config) return config.error();
  if (!config->CoreCliOptions || !config->CoreCliOptions->TelemetryOptions) return errors::New("telemetry not found");
  return std::move(*config->CoreCliOptions->TelemetryOptions);
}

yaml::Node* getNGCLIOptionsChildNode(std::string_view key, yaml::Node& document) {
  if (document.content.empty()) return nullptr;
  return nodeutils::FindNode(
      document.content[0],
      {nodeutils::WithForceCreate(), nodeutils::WithKeys({{std::string(kCLIKey), "", yaml::Kind::kMapping},
                                                          {std::string(key), "", yaml::Kind::kScalar}})});
}

namespace {

// Sets the value node that a walk found or made to the text; true when the
// tree changed.
bool SetScalarText(yaml::Node* node, std::string_view value) {
  if (node->kind != yaml::Kind::kScalar) {
    // A list, a mapping or an alias where a text belongs: the text replaces it.
    yaml::Node scalar = yaml::NewScalar(std::string(value));
    scalar.head_comment = std::move(node->head_comment);
    scalar.line_comment = std::move(node->line_comment);
    scalar.foot_comment = std::move(node->foot_comment);
    *node = std::move(scalar);
    return true;
  }
  if (node->value == value) return false;
  node->value = std::string(value);
  // The tag stays when the new text still reads back as that type (a plain
  // true becoming false stays a plain boolean). Otherwise, e.g. a null or a
  // number becoming "true", the old tag would change what readers see; the
  // text becomes a string, which the writer quotes where needed.
  if (node->tag != yaml::kStrTag && !ReadsBackWithTag(value, node->tag)) node->tag = std::string(yaml::kStrTag);
  return true;
}

std::string Dotted(const std::vector<std::string>& keys, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += '.';
    text += keys[i];
  }
  return text;
}

}  // namespace

errors::Result<bool> setCLIOptionsString(yaml::Node& document, std::string_view key, std::string_view value) {
  yaml::Node* node = getNGCLIOptionsChildNode(key, document);
  if (node == nullptr) {
    return errors::New("cannot set " + std::string(kCLIKey) + "." + std::string(key) + ": " + std::string(kCLIKey) +
                       " is not a mapping");
  }
  return SetScalarText(node, value);
}

errors::Result<bool> SetString(yaml::Node& document, const std::vector<std::string>& keys, std::string_view value) {
  std::vector<nodeutils::Key> path;
  for (size_t i = 0; i < keys.size(); ++i) {
    path.push_back({keys[i], "", i + 1 < keys.size() ? yaml::Kind::kMapping : yaml::Kind::kScalar});
  }
  yaml::Node* node =
      document.content.empty() || keys.empty()
          ? nullptr
          : nodeutils::FindNode(document.content[0], {nodeutils::WithForceCreate(), nodeutils::WithKeys(path)});
  if (node == nullptr) {
    // The first step on the way that holds no mapping, for the message.
    size_t blocked = 1;
    for (yaml::Node* at = document.content.empty() ? nullptr : &document.content[0]; blocked < keys.size(); ++blocked) {
      at = at ? nodeutils::getNode(*at, keys[blocked - 1]) : nullptr;
      if (at == nullptr || at->kind != yaml::Kind::kMapping) break;
    }
    return errors::New("cannot set " + errors::EscapeControls(Dotted(keys, keys.size())) + ": " +
                       errors::EscapeControls(Dotted(keys, blocked)) + " is not a mapping");
  }
  return SetScalarText(node, value);
}

errors::Result<std::optional<std::string>> GetString(yaml::Node& document, const std::vector<std::string>& keys) {
  std::vector<nodeutils::Key> path;
  for (const std::string& key : keys) path.push_back({key, "", yaml::Kind::kScalar});
  const yaml::Node* node =
      document.content.empty() ? nullptr : nodeutils::FindNode(document.content[0], {nodeutils::WithKeys(path)});
  if (node == nullptr || (node->kind == yaml::Kind::kScalar && node->IsNull())) return std::optional<std::string>();
  if (node->kind != yaml::Kind::kScalar) {
    return errors::New(errors::EscapeControls(Dotted(keys, keys.size())) + " is not a text", errors::Kind::kInvalid);
  }
  return std::optional<std::string>(node->value);
}

errors::Status persistConfig(yaml::Node& changed, FirstRead* first_read) {
  auto location = FindLocation();
  if (!location) return errors::Wrap(location.error(), "failed getting client config path");
  return persistConfig(changed, first_read, *location);
}

errors::Status persistConfig(yaml::Node& changed, FirstRead* first_read, const Location& location) {
  if (changed.content.empty()) return errors::New("changed config has no root");
  std::vector<yaml::Node>& source = changed.content[0].content;

  auto text = ReadConfigText(ReadFailure::kFail, location);
  if (!text) return text.error();
  const auto not_a_mapping = [] { return errors::New("config file root is not a mapping; refusing to replace it"); };
  if (first_read != nullptr && first_read->text == *text) {
    // Nobody wrote in between: merging into a new parse of the same bytes
    // would give the first read's documents with the changed root entries,
    // in the same order. Build that directly and skip the second parse.
    Documents& stored = first_read->documents;
    yaml::Node& stored_root = stored[0].content[0];
    if (stored_root.kind != yaml::Kind::kMapping) return not_a_mapping();
    stored_root.content = std::move(source);
    return persistClientConfig(stored, location);
  }
  auto stored = ParseConfigText(*text);
  if (!stored) return stored.error();
  yaml::Node& stored_root = (*stored)[0].content[0];
  if (stored_root.kind != yaml::Kind::kMapping) return not_a_mapping();
  std::vector<yaml::Node>& target = stored_root.content;

  // Positions of the stored keys by text. A key that appears more than once
  // is matched occurrence by occurrence, so that a later duplicate cannot
  // overwrite the value just merged into an earlier one.
  std::unordered_map<std::string_view, std::vector<size_t>> positions;
  for (size_t i = 0; i + 1 < target.size(); i += 2) positions[target[i].value].push_back(i + 1);
  std::unordered_map<std::string, size_t> seen;

  std::vector<yaml::Node> appended;
  for (size_t i = 0; i + 1 < source.size(); i += 2) {
    const std::string& key = source[i].value;
    const size_t occurrence = seen[key]++;
    const auto found = positions.find(key);
    if (found != positions.end() && occurrence < found->second.size()) {
      target[found->second[occurrence]] = std::move(source[i + 1]);
    } else {
      appended.push_back(std::move(source[i]));
      appended.push_back(std::move(source[i + 1]));
    }
  }
  // Appended only now: growing `target` earlier would move the key texts
  // that `positions` refers to.
  positions.clear();
  for (yaml::Node& node : appended) target.push_back(std::move(node));
  return persistClientConfig(*stored, location);
}

errors::Status persistClientConfig(const Documents& documents) {
  auto path = ClientConfigPath();
  if (!path) return errors::Wrap(path.error(), "could not find config path");
  return persistNode(documents, {WithCfgPath(*path)});
}

errors::Status persistClientConfig(const Documents& documents, const Location& location) {
  return persistNode(documents, {WithCfgPath(location.config_path)}, location);
}

namespace {

// persistNode's steps, with the location worked out already or (nullptr)
// asked of the environment where a step needs it.
errors::Status PersistNode(const Documents& documents, const std::vector<CfgOption>& options,
                           const Location* location) {
  CfgOptions settings;
  for (const CfgOption& option : options) option(settings);

  auto exists = FileExists(settings.CfgPath);
  if (!exists) return errors::Wrap(exists.error(), "failed to check config path existence");
  if (!*exists) {
    auto local_dir = location != nullptr ? errors::Result<std::string>(location->local_dir) : LocalDir();
    if (!local_dir) return errors::Wrap(local_dir.error(), "could not find local dral dir for OS");
    if (auto made = base::MakeDirectories(*local_dir, 0755); !made) {
      return errors::Wrap(errors::Error(errors::EscapeControls(made.error())), "could not make local dral directory");
    }
  }

  auto text = documents.size() == 1 ? yaml::Emit(documents[0]) : yaml::EmitAll(documents);
  if (!text) return errors::Wrap(text.error(), "failed to marshal nodeutils");
  const auto dirs = location != nullptr ? RecoveryDirs(settings.CfgPath, *location) : RecoveryDirs(settings.CfgPath);
  if (auto written = SaveFile(settings.CfgPath, *text, dirs); !written) {
    return errors::Wrap(written.error(), "failed to write the config to file");
  }
  return {};
}

}  // namespace

errors::Status persistNode(const Documents& documents, const std::vector<CfgOption>& options) {
  return PersistNode(documents, options, nullptr);
}

errors::Status persistNode(const Documents& documents, const std::vector<CfgOption>& options,
                           const Location& location) {
  return PersistNode(documents, options, &location);
}

errors::Status UpdateConfig(const std::function<errors::Result<bool>(yaml::Node&)>& change) {
  // HOME and DRAL_CONFIG read once, for every step of the update. Without a
  // location the lock stops the process, naming the failure.
  const auto location = internal::FindLocation();
  ConfigLock lock(nullptr, internal::PathOf(location));
  // Every update clears what a write killed half-way left, also one that
  // turns out to have nothing to write.
  internal::RemoveTempLeftover(location->config_path);
  // getClientConfigNodeNoLock, keeping what the read saw for persistConfig.
  internal::FirstRead first_read;
  auto text = internal::ReadConfigText(internal::ReadFailure::kFail, *location);
  if (!text) return text.error();
  auto documents = internal::ParseConfigText(*text);
  if (!documents) return documents.error();
  first_read.text = std::move(*text);
  first_read.documents = std::move(*documents);
  // Moves the root entries out; the rest of the documents stays behind.
  auto document = internal::prepareClientConfigNode(first_read.documents[0]);
  if (!document) return document.error();

  auto changed = change(*document);
  if (!changed) return changed.error();
  if (!*changed) return {};
  return internal::persistConfig(*document, &first_read, *location);
}

}  // namespace internal
}  // namespace dral::config
