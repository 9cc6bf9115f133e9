// client_config: the typed form of the shared client configuration file.
//
// Plain records with the file's keys (see each field), plus the query methods
// of ClientConfig. The records describe what keys mean; the file itself is
// read and changed through its node tree (plugin-runtime/config/internal/store.h), so
// nothing here writes a filled record back.
//
//   config::types::ClientConfig cfg = ...;               // e.g. from DecodeClientConfig
//   auto ctx = cfg.GetActiveContext("kubernetes");      // Result<const Context*>
//   if (ctx) use((*ctx)->Name);
//   auto on = cfg.IsConfigFeatureActivated("features.global.context-target-v2");
//
// The credential fields of GlobalServerAuth hold the user's tokens: nothing in
// the program reads, logs or prints them.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/yaml/node.h"

namespace dral::config::types {

// The kind of endpoint a context connects to.
using ContextType = std::string;
inline constexpr std::string_view kContextTypeKubernetes = "kubernetes";
inline constexpr std::string_view kContextTypeTarnwell = "tarnwell";
// Every known context type, in this order.
inline constexpr std::string_view allContextTypes[] = {kContextTypeKubernetes, kContextTypeTarnwell};

// A point in time as written in the file (RFC 3339), with its UTC offset.
struct Timestamp {
  std::chrono::sys_time<std::chrono::nanoseconds> Time{};
  std::chrono::minutes Offset{0};
  bool operator==(const Timestamp&) const = default;
};

struct GlobalServerAuth {
  std::string Issuer;                    // "issuer"
  std::string UserName;                  // "userName"
  std::vector<std::string> Permissions;  // "permissions"
  std::string AccessToken;               // "accessToken" (credential)
  std::string IDToken;                   // "IDToken" (credential)
  std::string RefreshToken;              // "refresh_token" (credential)
  std::optional<Timestamp> Expiration;   // "expiration"
  std::string Type;                      // "type"
};

struct GlobalServer {
  std::string Endpoint;   // "endpoint"
  GlobalServerAuth Auth;  // "auth"
};

struct ClusterServer {
  std::string Endpoint;  // "endpoint"
  std::string Path;      // "path"
  std::string Context;   // "context"
};

struct Context {
  std::string Name;                                      // "name"
  types::ContextType ContextType;                        // "contextType"
  std::optional<GlobalServer> GlobalOpts;                // "globalOpts"
  std::optional<ClusterServer> ClusterOpts;              // "clusterOpts"
  std::map<std::string, yaml::Node> AdditionalMetadata;  // "additionalMetadata": values of any YAML type
};

// Feature name to the feature's value as text.
using FeatureMap = std::map<std::string, std::string, std::less<>>;

struct ClientOptions {
  std::optional<std::map<std::string, FeatureMap, std::less<>>> Features;  // "features": plugin name to its features
  std::map<std::string, std::string> Env;                                  // "env"
};

struct TelemetryOptions {
  std::string Source;  // "source": path of the usage database
  bool operator==(const TelemetryOptions&) const = default;
};

struct OCIDiscovery {
  std::string Name;   // "name"
  std::string Image;  // "image"
};

struct GenericRESTDiscovery {
  std::string Name;      // "name"
  std::string Endpoint;  // "endpoint"
  std::string BasePath;  // "basePath"
};

struct KubernetesDiscovery {
  std::string Name;             // "name"
  std::string Path;             // "path"
  std::string Context;          // "context"
  std::string KubeConfigBytes;  // "kubeConfigBytes": raw bytes
  std::string Version;          // "version"
};

struct LocalDiscovery {
  std::string Name;  // "name"
  std::string Path;  // "path"
};

// One discovery source; normally exactly one member is present.
struct PluginDiscovery {
  std::optional<OCIDiscovery> OCI;                // "oci"
  std::optional<GenericRESTDiscovery> REST;       // "rest"
  std::optional<KubernetesDiscovery> Kubernetes;  // "k8s"
  std::optional<LocalDiscovery> Local;            // "local"
};

// The "cli" section.
struct CoreCliOptions {
  std::string CEIPOptIn;                                    // "ceipOptIn"
  std::vector<PluginDiscovery> DiscoverySources;            // "discoverySources"
  std::string CliID;                                        // "cliId"
  std::optional<types::TelemetryOptions> TelemetryOptions;  // "telemetry"
};

// Settings for one host.
struct Cert {
  std::string Host;            // "host"
  std::string CACertData;      // "caCertData"
  std::string Insecure;        // "insecure": text such as "true"
  std::string SkipCertVerify;  // "skipCertVerify": text
};

// The document root. List entries that are null in the file are nullopt.
struct ClientConfig {
  std::vector<std::optional<Context>> KnownContexts;               // "contexts"
  std::map<ContextType, std::string, std::less<>> CurrentContext;  // "currentContext": type to context name
  std::optional<types::ClientOptions> ClientOptions;               // "clientOptions"
  std::optional<types::CoreCliOptions> CoreCliOptions;             // "cli"
  std::vector<std::optional<Cert>> Certs;                          // "certs"

  // The first context with exactly this name. The pointer refers into this
  // record. Fails with "could not find context %q".
  errors::Result<const Context*> GetContext(std::string_view name) const;
  bool HasContext(std::string_view name) const;

  // The context that CurrentContext names for the type. Fails with "no current
  // context set for type %q" or "unable to get current context: %s".
  errors::Result<const Context*> GetActiveContext(std::string_view type) const;
  // The active context of every known type that has one; never an error.
  errors::Result<std::map<ContextType, const Context*>> GetAllActiveContextsMap() const;
  // The names of those contexts, in no fixed order; never an error.
  errors::Result<std::vector<std::string>> GetAllActiveContextsList() const;

  // Makes `name` the active context of the type, then checks that it exists;
  // the entry stays set even when it does not.
  errors::Status SetActiveContext(std::string_view type, std::string_view name);

  // The Env map, or nullptr without ClientOptions.
  const std::map<std::string, std::string>* GetEnvConfigurations() const;

  // "features.<plugin>.<feature>" into plugin and feature names.
  errors::Result<std::pair<std::string, std::string>> SplitFeaturePath(std::string_view path) const;
  // The Features map; "not found" when it is absent.
  errors::Result<const std::map<std::string, FeatureMap, std::less<>>*> GetAllFeatureFlags() const;
  // True when the feature's entry exists and is not empty.
  bool IsFeatureFlagSet(std::string_view plugin, std::string_view feature) const;
  // The feature's entry read as a boolean; false without error when it is
  // absent or empty.
  errors::Result<bool> IsConfigFeatureActivated(std::string_view path) const;
};

// Reads a boolean the way the configuration's flags are written: "1", "t",
// "T", "TRUE", "true", "True" or the false forms "0", "f", "F", "FALSE",
// "false", "False". Anything else fails with `parsing "<text>": invalid syntax`.
errors::Result<bool> ParseBool(std::string_view text);

}  // namespace dral::config::types
