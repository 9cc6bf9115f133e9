#include "plugin-runtime/plugin/descriptor.h"

#include <string_view>

#include "plugin-runtime/base/hex.h"

namespace dral::plugin {
namespace {

using base::IsDigit;

bool IsIdentifierChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Reads a number without a leading zero ("0" itself is fine) at `pos`.
bool ReadNumber(std::string_view text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  const size_t length = pos - start;
  if (length == 0) return false;
  return length == 1 || text[start] != '0';
}

// Reads dot-separated identifiers up to `stop` (or the end). Pre-release
// identifiers that are all digits must not have a leading zero; build
// identifiers may.
bool ReadIdentifiers(std::string_view text, size_t& pos, char stop, bool numeric_needs_no_leading_zero) {
  while (true) {
    const size_t start = pos;
    bool all_digits = true;
    while (pos < text.size() && text[pos] != '.' && text[pos] != stop) {
      if (!IsIdentifierChar(text[pos])) return false;
      all_digits = all_digits && IsDigit(text[pos]);
      ++pos;
    }
    const size_t length = pos - start;
    if (length == 0) return false;
    if (numeric_needs_no_leading_zero && all_digits && length > 1 && text[start] == '0') return false;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      continue;
    }
    return true;
  }
}

}  // namespace

bool IsSemanticVersion(std::string_view v) {
  if (v.empty() || v[0] != 'v') return false;
  size_t pos = 1;
  // Major, then up to two more numbers, each after a dot.
  if (!ReadNumber(v, pos)) return false;
  int numbers = 1;
  while (numbers < 3 && pos < v.size() && v[pos] == '.') {
    ++pos;
    if (!ReadNumber(v, pos)) return false;
    ++numbers;
  }
  if (pos == v.size()) return true;
  if (numbers < 3) return false;  // short forms take no suffix
  if (v[pos] == '-') {
    ++pos;
    if (!ReadIdentifiers(v, pos, '+', true)) return false;
  }
  if (pos < v.size() && v[pos] == '+') {
    ++pos;
    if (!ReadIdentifiers(v, pos, '\0', false)) return false;
  }
  return pos == v.size();
}

void ApplyDefaultConfig(PluginDescriptor& descriptor) {
  if (!descriptor.PostInstallHook) {
    descriptor.PostInstallHook = []() -> errors::Status { return {}; };
  }
}

errors::Status ValidatePlugin(const PluginDescriptor& d) {
  // The host tool's own builder plugin carries no version or group of its own.
  if (d.Name == "builder") return {};

  std::vector<std::string> messages;
  const std::string name = errors::Quote(d.Name);
  if (d.Name.empty()) messages.push_back("plugin name cannot be empty");
  if (d.Version.empty()) messages.push_back("plugin " + name + ": version cannot be empty");
  if (d.Version != "dev" && !IsSemanticVersion(d.Version)) {
    messages.push_back("plugin " + name + ": version " + errors::Quote(d.Version) + " is not a valid semantic version");
  }
  if (d.Description.empty()) messages.push_back("plugin " + name + ": description cannot be empty");
  if (d.Group.empty()) messages.push_back("plugin " + name + ": group cannot be empty");
  if (messages.empty()) return {};
  return errors::New(errors::Join(messages));
}

}  // namespace dral::plugin
