// storage: where a plugin keeps what it needs from one run to the next.
//
//   // A setting of the plugin's own in the shared configuration file, at
//   // plugins.<plugin>.<key path>; read and changed under the shared lock.
//   auto greeting = config::GetPluginSetting("hello", "greeting");  // Result<std::optional<std::string>>
//   if (auto set = config::SetPluginSetting("hello", "greeting", "Hi"); !set) ...
//
//   // A change that depends on what is there: one transaction, so that two
//   // processes adding at once never both write over the same list.
//   auto added = config::UpdatePluginSetting("hello", "visitors",
//       [](const std::optional<std::string>& visitors) -> errors::Result<std::string> {
//         return visitors ? *visitors + ",Ada" : "Ada";
//       });
//
//   // Files of the plugin's own, in a directory of its own.
//   auto dir = config::PluginDataDir("hello");        // $XDG_DATA_HOME/dral/plugins/hello, made 0700
//   if (!dir) return dir.error();
//   auto noted = config::UpdateFile(*dir + "/notes.txt",
//       [](const std::optional<std::string>& notes) -> errors::Result<std::string> {
//         return notes.value_or("") + "a new note\n";
//       });
//   auto notes = config::LoadFile(*dir + "/notes.txt");   // Result<std::optional<std::string>>
//
// Keep state with the Update calls. A LoadFile followed by a SaveFile (or a
// GetPluginSetting followed by a SetPluginSetting) is two steps, each under
// the lock on its own: another process may write between them, and one of
// the two writes is lost. An Update holds the configuration lock from its
// read to the end of its write, and either writes what `change` returned or
// leaves everything as it was.
//
// A setting is changed under the lock from its read to its write, touching only
// the one key (other sections, comments, key order and quoting stay), and
// written as SaveFile writes. None of these may be called while the caller
// holds the configuration lock, nor from inside a `change`: the lock is not
// re-entrant, and such a call waits for the lock's 600 seconds and then
// stops the process.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plugin-runtime/errors/errors.h"

namespace dral::config {

// The section of the configuration file that holds the plugins' settings:
// plugins.<plugin name>.<key path>.
inline constexpr std::string_view kPluginSettingsKey = "plugins";

// The text at plugins.<plugin>.<key>, where `key` is a path of mapping keys
// joined by "." ("greeting", "output.format"). nullopt when any step is
// missing or the value is null; a failure when it is a list or a mapping.
// Like the other readers, a file that cannot be read reads as empty.
errors::Result<std::optional<std::string>> GetPluginSetting(std::string_view plugin, std::string_view key);

// Writes the text to plugins.<plugin>.<key>, creating the steps (and the
// file) that are missing; writes nothing when the file already holds that
// text. Fails when a step on the way holds something other than a mapping
// ("cannot set plugins.hello.greeting: plugins.hello is not a mapping").
errors::Status SetPluginSetting(std::string_view plugin, std::string_view key, std::string_view value);

// A change of a text: given what is there (nullopt when there is nothing),
// the text to write instead, or an error that cancels the whole update.
using TextChange = std::function<errors::Result<std::string>(const std::optional<std::string>& current)>;

// One transaction on plugins.<plugin>.<key>: reads the setting, lets
// `change` decide the new text and writes it as SetPluginSetting does,
// holding the configuration lock from the read to the end of the write.
// When `change` (or the read) fails, nothing is written and its error is
// returned; a file that cannot be read fails the update rather than being
// overwritten.
errors::Status UpdatePluginSetting(std::string_view plugin, std::string_view key, const TextChange& change);

// The plugin's own data directory, $XDG_DATA_HOME/dral/plugins/<plugin>
// ($HOME/.local/share when XDG_DATA_HOME is unset, empty or relative),
// created with its parents when missing (the directory itself 0700). The
// plugin name must be one path component: not empty, no "/", not "." or "..".
errors::Result<std::string> PluginDataDir(std::string_view plugin);

// Replaces the file's whole content with `text`, the way the configuration
// file is written: on the final target of a symbolic link; atomically
// (a temporary file ".<name>.tmp" beside it, flushed, renamed over it, with
// the old file's mode and owner) where that is safe; otherwise in place,
// keeping owner, mode and inode, with a recovery copy of the old and the new
// text so that a killed write can be put right by the next LoadFile. A file
// the caller may not write is refused and stays as it is; a new file is
// created 0600. Any failure leaves the old content. Takes the configuration
// lock for the write, so that writers of the same file (this plugin in
// another process) never meet half-way.
errors::Status SaveFile(const std::string& path, std::string_view text);

// The file's whole content, nullopt when it does not exist; first puts back
// what a SaveFile that was killed half-way left. A file of more than `limit`
// bytes fails with an error of kind kTooLarge. Takes the configuration lock.
inline constexpr size_t kMaxLoadBytes = 16 << 20;
errors::Result<std::optional<std::string>> LoadFile(const std::string& path, size_t limit = kMaxLoadBytes);

// One transaction on the file: reads it as LoadFile does, lets `change`
// decide the new content and writes it as SaveFile does, holding the
// configuration lock from the read to the end of the write. When `change`
// (or the read) fails, nothing is written and its error is returned; when
// it returns the content unchanged, nothing is written either.
errors::Status UpdateFile(const std::string& path, const TextChange& change, size_t limit = kMaxLoadBytes);

}  // namespace dral::config
