/*
 * Builds the hidden standard commands of a plugin: describe, version, info, post-install and
 * generate-docs. The first two print a text fixed when the command is made, while the others hold
 * a reference to the descriptor and read it when they run. The descriptor must therefore outlive
 * those commands, and it can change under them: info fills its command map and generate-docs sorts
 * it. Answers meant for the host tool go straight to the process's standard output.
 */
#include "plugin-runtime/plugin/internal/commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "plugin-runtime/base/errno_text.h"
#include "plugin-runtime/base/standard_output.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/plugin/buildinfo/buildinfo.h"
#include "plugin-runtime/plugin/internal/command_map.h"
#include "plugin-runtime/plugin/internal/docs.h"
#include "plugin-runtime/plugin/internal/info.h"

namespace dral::plugin::internal {
namespace {

constexpr const char* kDefaultDocsDir = "docs/cli/commands";

// A command that prints a fixed text and a line break.
std::unique_ptr<cli::Command> NewPrintingCmd(std::string use, std::string short_description, std::string text) {
  return std::make_unique<cli::Command>(cli::CommandOptions{
      .use = std::move(use),
      .short_description = std::move(short_description),
      .hidden = true,
      .handler = [text = std::move(text) + "\n"](cli::Command&, const std::vector<std::string>&) -> errors::Status {
        // The host tool reads these answers from the process's standard
        // output, whatever output a command may have been given.
        base::WriteStdout(text);
        return {};
      },
  });
}

// Fails unless the path names an existing directory. The path is looked up as typed; only the
// message uses the escaped form.
errors::Status CheckDocsDir(const std::string& typed) {
  // The directory as the user typed it, shown with its controls escaped.
  const std::string dir = errors::EscapeControls(typed);
  const std::string message = "error reading docs output directory '" + dir +
                              "', make sure directory exists or provide docs output directory as input "
                              "value to '--docs-dir' flag";
  struct stat status {};
  // stat follows links, so a link to a directory is accepted.
  if (::stat(typed.c_str(), &status) != 0) {
    return errors::New(message + ": stat " + dir + ": " + base::ErrnoText(errno));
  }
  // Something exists here but is no directory. There is no system error to report, so the message
  // ends without the "stat" part.
  if (!S_ISDIR(status.st_mode)) return errors::New(message);
  return {};
}

}  // namespace

std::string getPluginRuntimeVersion() { return std::string(buildinfo::PluginRuntimeVersion()); }

std::unique_ptr<cli::Command> newDescribeCmd(std::string description) {
  return NewPrintingCmd("describe", "Describes the plugin", std::move(description));
}

std::unique_ptr<cli::Command> newVersionCmd(std::string version) {
  return NewPrintingCmd("version", "Version the plugin", std::move(version));
}

// Prints the descriptor as one line of JSON, together with the runtime's version and the
// architecture.
std::unique_ptr<cli::Command> newInfoCmd(PluginDescriptor& descriptor) {
  return std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "info",
      .short_description = "Plugin info",
      .hidden = true,
      .handler = [&descriptor](cli::Command& self, const std::vector<std::string>&) -> errors::Status {
        // Has to come before the JSON is made, so that descriptions and aliases taken from the
        // commands appear in it. self must already be attached to the plugin's root, because
        // source paths are resolved from its parent.
        updateCommandLevelMapEntries(self, &descriptor);
        auto line = PluginInfoJSON(descriptor, getPluginRuntimeVersion(), buildinfo::Arch());
        if (!line) return line.error();
        base::WriteStdout(*line + "\n");  // standard output, as describe's
        return {};
      },
  });
}

std::unique_ptr<cli::Command> newPostInstallCmd(PluginDescriptor& descriptor) {
  const std::string text = "Run post install configuration for a plugin";
  return std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "post-install",
      .short_description = text,
      .long_description = text,
      .hidden = true,
      .silence_usage = true,
      .handler = [&descriptor](cli::Command&, const std::vector<std::string>&) -> errors::Status {
        // Looked up now: the hook may have been set after the command was made.
        if (!descriptor.PostInstallHook) return {};
        // The hook's own status becomes the command's result.
        return descriptor.PostInstallHook();
      },
  });
}

// The handler checks the directory, builds a documentation tree around the plugin's root and
// writes its pages.
cli::Handler getGenDocFn(PluginDescriptor& descriptor) {
  return [&descriptor](cli::Command& self, const std::vector<std::string>&) -> errors::Status {
    std::string dir = self.Flags().Get<cli::String>("docs-dir").value_or("");
    // The flag already has this default; this line covers an empty value given explicitly, as in
    // -d "".
    if (dir.empty()) dir = kDefaultDocsDir;
    // Checked before the rebuild, so a bad directory leaves the command tree and the order of the
    // map untouched.
    if (auto ok = CheckDocsDir(dir); !ok) return ok;

    // Stands for the host tool, so that page names and titles start with "dral", as in
    // dral_tool_grp.md.
    cli::Command documentation_root(cli::CommandOptions{.use = "dral", .short_description = "The main DRAL CLI"});
    rebuildDralCommandTree(documentation_root, self.Root(), &descriptor);
    if (auto written = GenMarkdownTree(documentation_root, dir); !written) {
      // The inner message is quoted, which sets it apart from the prefix.
      return errors::New("error generating docs " + errors::Quote(written.error().message()));
    }
    return {};
  };
}

std::unique_ptr<cli::Command> newGenDocsCmd(PluginDescriptor& descriptor) {
  auto command = std::make_unique<cli::Command>(cli::CommandOptions{
      .use = "generate-docs",
      .short_description = "Generate cli documentation for all subcommands",
      .hidden = true,
      .handler = getGenDocFn(descriptor),
  });
  // getGenDocFn reads this flag by name, so the two names have to stay the same.
  command->Flags().Add<cli::String>("docs-dir", 'd', kDefaultDocsDir, "destination for docs output");
  return command;
}

}  // namespace dral::plugin::internal
