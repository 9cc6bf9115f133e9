/*
 * Reads the invocation context from the environment and converts between command words and text.
 * Joining drops blank parts but leaves the others untrimmed, while splitting discards all white
 * space, so a part holding several words comes back as separate words.
 */
#include "plugin-runtime/plugin/invocation.h"

#include "plugin-runtime/base/env.h"
#include "plugin-runtime/base/unicode.h"
#include "plugin-runtime/base/utf8.h"

namespace dral::plugin {
namespace {

std::string EnvText(const char* name) { return std::string(base::GetEnvOrEmpty(name)); }

bool IsBlank(std::string_view text) { return base::TrimLeftSpace(text).empty(); }

}  // namespace

std::string InvocationContext::CLIInvocationString() const {
  return buildInvocationString({invokedGroup, invokedCommand});
}

std::optional<InvocationContext> GetInvocationContext() {
  InvocationContext context{EnvText("DRAL_CLI_INVOKED_GROUP"), EnvText("DRAL_CLI_INVOKED_COMMAND"),
                            EnvText("DRAL_CLI_COMMAND_MAPPED_FROM")};
  // Tests for empty, not blank: a group of three spaces still yields a context, though the joined
  // string later drops it.
  if (context.invokedGroup.empty() && context.invokedCommand.empty()) return std::nullopt;
  return context;
}

std::string buildInvocationString(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (IsBlank(part)) continue;
    // Looks at the output rather than the index, so {"", "status"} gives "status" with no leading
    // space.
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

std::vector<std::string> hierarchyFromPath(std::string_view path) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < path.size()) {
    // The byte length of the space, which can exceed one: U+00A0 takes two bytes.
    if (const size_t n = base::SpaceAt(path, i); n != 0) {
      i += n;
      continue;
    }
    const size_t start = i;
    while (i < path.size() && base::SpaceAt(path, i) == 0) {
      // Steps by whole characters; a zero length must still advance, or the loop would never end.
      const base::Decoded d = base::DecodeRune(path, i);
      i += d.length != 0 ? d.length : 1;  // a stray byte belongs to the word
    }
    words.emplace_back(path.substr(start, i - start));
  }
  return words;
}

}  // namespace dral::plugin
