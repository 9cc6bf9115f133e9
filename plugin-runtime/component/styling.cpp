#include "plugin-runtime/component/styling.h"

#include <unistd.h>

#include "plugin-runtime/base/ascii.h"
#include "plugin-runtime/base/env.h"
#include "plugin-runtime/base/unicode.h"
#include "plugin-runtime/base/utf8.h"
#include "plugin-runtime/component/internal/styling_decision.h"

namespace dral::component {
namespace {

std::string Wrap(std::string_view code, std::string_view text) {
  std::string out;
  out.reserve(text.size() + code.size() + 7);
  out += "\x1b[";
  out += code;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

// Fixes the colouriser while the program starts, before any command runs, so
// that nothing done later (a command changing the environment or redirecting
// standard output) can change it.
[[maybe_unused]] const Colorizer& startup_colorizer = NewColorizer();

}  // namespace

namespace internal {

bool WantsStyling(std::string_view dral_no_color, std::string_view no_color, std::string_view term,
                  bool stdout_is_terminal) {
  if (!dral_no_color.empty()) return false;
  if (!no_color.empty()) return false;
  if (base::EqualsIgnoringCase(term, "DUMB")) return false;
  return stdout_is_terminal;
}

}  // namespace internal

std::string Colorizer::Bold(std::string_view text) const { return styling_ ? Wrap("1", text) : std::string(text); }

std::string Colorizer::Underline(std::string_view text) const { return styling_ ? Wrap("4", text) : std::string(text); }

const Colorizer& NewColorizer() {
  static const Colorizer colorizer(IsTTYEnabled());
  return colorizer;
}

bool IsTTYEnabled() {
  return internal::WantsStyling(base::GetEnvOrEmpty("DRAL_CLI_NO_COLOR"), base::GetEnvOrEmpty("NO_COLOR"),
                                base::GetEnvOrEmpty("TERM"), isatty(STDOUT_FILENO) == 1);
}

std::string Bold(std::string_view text) { return NewColorizer().Bold(text); }

std::string Underline(std::string_view text) { return NewColorizer().Underline(text); }

std::string Rpad(std::string_view text, int width) {
  // The field width is taken by magnitude: a negative width reads as a
  // left-justify flag followed by the same width, never as "cut".
  const long long field = width < 0 ? -static_cast<long long>(width) : width;
  long long points = 0;
  for (size_t i = 0; i < text.size();) {
    const base::Decoded d = base::DecodeRune(text, i);
    i += d.length == 0 ? 1 : d.length;  // a stray byte stands for one character
    ++points;
  }
  std::string out(text);
  if (points < field) out.append(static_cast<size_t>(field - points), ' ');
  return out;
}

std::string TrimRightSpace(std::string_view text) { return std::string(base::TrimRightSpace(text)); }

}  // namespace dral::component
