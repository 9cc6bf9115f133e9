// store: the steps of a read and an update of the shared client
// configuration file, which storage.h offers plugins and on which the
// telemetry plugin builds its CEIP options; not installed.
//
//   auto doc = config::internal::getClientConfigNodeNoLock(config::internal::ReadFailure::kFail);
//   auto changed = config::internal::setCLIOptionsString(*doc, "ceipOptIn", "true");
//   if (changed && *changed) config::internal::persistConfig(*doc);
//
// Every operation that takes the configuration lock (lock.h) reads the file
// anew and works on its YAML node tree, so an update changes only the key
// it means to change: other sections, unknown keys, comments, key order and
// quoting survive.
//
// A read gives the file's documents: the first is the configuration and
// always has a root; later documents (rare, and ignored by readers) are kept
// so that a write does not drop them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/config/internal/location.h"
#include "plugin-runtime/config/types/client_config.h"
#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/yaml/node.h"

namespace dral::config::internal {

using Documents = std::vector<yaml::Node>;

// What a read does with a file that exists but cannot be read. Readers treat
// it as an empty configuration; an update must not, or its write would
// replace a file it never saw.
enum class ReadFailure { kTreatAsEmpty, kFail };

// Options of persistNode.
struct CfgOptions {
  std::string CfgPath;  // the file to write
};
using CfgOption = std::function<void(CfgOptions&)>;
CfgOption WithCfgPath(std::string path);

// cli.ceipOptIn of a prepared document.
errors::Result<std::string> getCEIPOptIn(const yaml::Node& document);
// cli.telemetry of a prepared document.
errors::Result<types::TelemetryOptions> getCLITelemetryOptions(const yaml::Node& document);

// The node under cli for the key, created (with cli) when missing; nullptr
// when cli is there but is not a mapping.
yaml::Node* getNGCLIOptionsChildNode(std::string_view key, yaml::Node& document);
// Sets cli.<key> to the text; true when the tree changed. Fails when cli (or
// the root) holds something other than a mapping, which has no place for it.
errors::Result<bool> setCLIOptionsString(yaml::Node& document, std::string_view key, std::string_view value);

// Sets the text at the path of mapping keys below the root, creating the
// steps that are missing; true when the tree changed. Fails when a step on
// the way holds something other than a mapping.
errors::Result<bool> SetString(yaml::Node& document, const std::vector<std::string>& keys, std::string_view value);
// The text at the path; nullopt when a step is missing or the value is null.
// Fails when the value is a list or a mapping.
errors::Result<std::optional<std::string>> GetString(yaml::Node& document, const std::vector<std::string>& keys);

// One update of the file under the lock, held throughout: reads it (a file
// that cannot be read fails), lets `change` change the prepared document,
// and, when `change` says it changed something, merges and writes it
// (persistConfig).
errors::Status UpdateConfig(const std::function<errors::Result<bool>(yaml::Node&)>& change);

// The file's documents as read (lock taken inside / already held).
// With a deadline, the lock is waited for only until it passes.
errors::Result<Documents> getConfigNode(ReadFailure on_failure = ReadFailure::kTreatAsEmpty,
                                        const deadline::Deadline* deadline = nullptr);
errors::Result<Documents> getConfigNodeNoLock(ReadFailure on_failure = ReadFailure::kTreatAsEmpty);
errors::Result<Documents> getConfigNodeNoLock(ReadFailure on_failure, const Location& location);
// The first document prepared: a fresh block root mapping holding the file's
// root entries.
errors::Result<yaml::Node> getClientConfigNode(ReadFailure on_failure = ReadFailure::kTreatAsEmpty,
                                               const deadline::Deadline* deadline = nullptr);
errors::Result<yaml::Node> getClientConfigNodeNoLock(ReadFailure on_failure = ReadFailure::kTreatAsEmpty);
// The entries are moved out of `document`; what remains of it (its comments,
// its root's own properties) stays with the caller.
errors::Result<yaml::Node> prepareClientConfigNode(yaml::Node& document);
// The document of an empty ClientConfig: an empty block mapping.
errors::Result<yaml::Node> newClientConfigNode();

// Where a write in place of the file at `config_path` keeps its recovery copy.
std::vector<std::string> RecoveryDirs(const std::string& config_path);
// The same with the user's directories of a location already worked out.
std::vector<std::string> RecoveryDirs(const std::string& config_path, const Location& location);

// The raw file content: nullopt when the file is missing or (for readers)
// unreadable. What a killed write in place left is put right first.
using ConfigText = std::optional<std::string>;
errors::Result<ConfigText> ReadConfigText(ReadFailure on_failure);
errors::Result<ConfigText> ReadConfigText(ReadFailure on_failure, const Location& location);
// The documents of that content, as getConfigNodeNoLock gives them.
errors::Result<Documents> ParseConfigText(const ConfigText& text);

// What the first read of an update saw: its bytes, and its documents after
// prepareClientConfigNode took the root entries.
struct FirstRead {
  ConfigText text;
  Documents documents;
};

// Reads the file again and merges the changed document's root entries into
// it, then writes it. The lock must be held. With `first_read`, a file that
// still holds the same bytes is not parsed again.
// The forms without a Location work it out from the environment, each
// anew; an operation of several steps works it out once and passes it.
errors::Status persistConfig(yaml::Node& changed, FirstRead* first_read = nullptr);
errors::Status persistConfig(yaml::Node& changed, FirstRead* first_read, const Location& location);
errors::Status persistClientConfig(const Documents& documents);
errors::Status persistClientConfig(const Documents& documents, const Location& location);
errors::Status persistNode(const Documents& documents, const std::vector<CfgOption>& options);
errors::Status persistNode(const Documents& documents, const std::vector<CfgOption>& options, const Location& location);

errors::Result<types::ClientConfig> convertNodeToClientConfig(const yaml::Node& node);
errors::Result<yaml::Node> convertObjectToNode(const types::ClientConfig& config);

}  // namespace dral::config::internal
