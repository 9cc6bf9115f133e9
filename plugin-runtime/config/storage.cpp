/*
 * Stores data for plugins in three ways: as settings inside the shared configuration document, as
 * whole files, and in a data directory for each plugin. The setting functions first turn plugin
 * and key into a list of steps, then read the document or change it inside internal::UpdateConfig.
 * The file functions take a ConfigLock for the whole call and leave the work to the helpers ending
 * in Locked, which take no lock themselves.
 */
#include "plugin-runtime/config/storage.h"

#include <cstdlib>
#include <vector>

#include "plugin-runtime/base/env.h"
#include "plugin-runtime/base/files.h"
#include "plugin-runtime/base/path.h"
#include "plugin-runtime/base/root_links.h"
#include "plugin-runtime/config/internal/file_io.h"
#include "plugin-runtime/config/internal/store.h"
#include "plugin-runtime/config/lock.h"
#include "plugin-runtime/errors/controls.h"

namespace dral::config {
namespace {

// The path plugins.<plugin>.<key...>; fails for an empty plugin name or a
// key with an empty step.
errors::Result<std::vector<std::string>> PluginSettingPath(std::string_view plugin, std::string_view key) {
  if (plugin.empty()) return errors::New("invalid plugin name \"\"", errors::Kind::kInvalid);
  // The plugin name is a single step even if it contains dots; only the key is split. Plugin a.b
  // with key x.y ends in the steps a.b, x, y.
  std::vector<std::string> keys = {std::string(kPluginSettingsKey), std::string(plugin)};
  for (size_t start = 0;;) {
    const size_t dot = key.find('.', start);
    const std::string_view step =
        key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches an empty key, a leading dot, a double dot and a trailing one. For "x." the second
    // round starts at 2, the end of the key, and finds an empty step.
    if (step.empty()) return errors::New("invalid setting key " + errors::Quote(key), errors::Kind::kInvalid);
    keys.emplace_back(step);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return keys;
}

// LoadFile's work; the lock must be held.
errors::Result<std::optional<std::string>> LoadFileLocked(const std::string& path, size_t limit) {
  // As the configuration is read: root follows no link of another user's to
  // a file not theirs.
  if (auto followed = base::MayFollowAsRoot(path); !followed) {
    return errors::Error(errors::EscapeControls(followed.error()));
  }
  // Has to come before the read, so that the text returned is the one recovery leaves at the path.
  if (auto recovered = internal::RecoverInterruptedSave(path, internal::RecoveryDirs(path)); !recovered) {
    return recovered.error();
  }
  auto text = base::ReadRegularFile(path, limit);
  if (!text) return errors::Error(errors::EscapeControls(text.error()));
  // A text of exactly `limit` bytes passes. When there is no text the check is skipped, and the
  // empty optional is returned as a success.
  if (*text && (*text)->size() > limit) {
    return errors::New("read " + errors::EscapeControls(path) + ": larger than " + std::to_string(limit) + " bytes",
                       errors::Kind::kTooLarge);
  }
  return std::move(*text);
}

// SaveFile's work; the lock must be held.
errors::Status SaveFileLocked(const std::string& path, std::string_view text) {
  // Under the lock, so that no other writer's temporary file is taken away.
  internal::RemoveTempLeftover(path);
  return internal::SaveFile(path, text, internal::RecoveryDirs(path));
}

}  // namespace

errors::Result<std::optional<std::string>> GetPluginSetting(std::string_view plugin, std::string_view key) {
  auto keys = PluginSettingPath(plugin, key);
  if (!keys) return keys.error();
  auto document = internal::getClientConfigNode(internal::ReadFailure::kTreatAsEmpty);
  if (!document) return document.error();
  return internal::GetString(*document, *keys);
}

errors::Status SetPluginSetting(std::string_view plugin, std::string_view key, std::string_view value) {
  auto keys = PluginSettingPath(plugin, key);
  if (!keys) return keys.error();
  return internal::UpdateConfig([&](yaml::Node& document) { return internal::SetString(document, *keys, value); });
}

errors::Status UpdatePluginSetting(std::string_view plugin, std::string_view key, const TextChange& change) {
  auto keys = PluginSettingPath(plugin, key);
  if (!keys) return keys.error();
  // The current value is read from the same document that is then written, so `change` decides on
  // what it really replaces. An error from the read or from `change` returns before SetString
  // touches the document.
  return internal::UpdateConfig([&](yaml::Node& document) -> errors::Result<bool> {
    auto current = internal::GetString(document, *keys);
    if (!current) return current.error();
    auto next = change(*current);
    if (!next) return next.error();
    return internal::SetString(document, *keys, *next);
  });
}

errors::Result<std::string> PluginDataDir(std::string_view plugin) {
  // The name becomes one component of a path: it may not climb out of the
  // data directory or reach into another plugin's.
  if (plugin.empty() || plugin == "." || plugin == ".." || plugin.find('/') != std::string_view::npos ||
      base::HoldsNul(plugin)) {
    return errors::New("invalid plugin name " + errors::Quote(plugin), errors::Kind::kInvalid);
  }
  std::string base;
  // A relative XDG_DATA_HOME is ignored just like an unset one, and HOME decides. With
  // HOME=/home/ann the base is then /home/ann/.local/share.
  if (const auto data = dral::base::GetEnv("XDG_DATA_HOME"); data && data->starts_with('/')) {
    base = *data;
  } else if (const auto home = dral::base::GetEnvNonEmpty("HOME")) {
    base = base::JoinPath({*home, ".local/share"});
  } else {
    return errors::Wrap(errors::Error("$HOME is not defined", errors::Kind::kNotFound),
                        "could not locate the plugin data dir");
  }
  std::string dir = base::JoinPath({base, "dral/plugins", plugin});
  // Only the user's: a plugin may keep tokens or history there.
  if (auto made = base::MakeDirectories(dir, 0700); !made) {
    return errors::Wrap(errors::Error(errors::EscapeControls(made.error())), "could not make the plugin data dir");
  }
  return dir;
}

errors::Status SaveFile(const std::string& path, std::string_view text) {
  // The lock takes no path: it is the one of the configuration, so saves of different files wait
  // for each other too.
  ConfigLock lock;
  return SaveFileLocked(path, text);
}

errors::Result<std::optional<std::string>> LoadFile(const std::string& path, size_t limit) {
  // Reading needs the lock as well, because LoadFileLocked runs the recovery of an interrupted
  // save first.
  ConfigLock lock;
  return LoadFileLocked(path, limit);
}

errors::Status UpdateFile(const std::string& path, const TextChange& change, size_t limit) {
  // One lock covers read, change and save, so no other holder can write in between. The Locked
  // helpers are called because a second acquisition in the same process waits for the first to be
  // released, and LoadFile or SaveFile would wait here forever. For the same reason `change` must
  // not call the file functions of this namespace.
  ConfigLock lock;
  auto current = LoadFileLocked(path, limit);
  if (!current) return current.error();
  auto next = change(*current);
  if (!next) return next.error();
  // An unchanged text is not written again. A missing file differs from every text, even an empty
  // one, so a `change` that returns "" for it still gets saved.
  if (*current == *next) return {};
  return SaveFileLocked(path, *next);
}

}  // namespace dral::config
