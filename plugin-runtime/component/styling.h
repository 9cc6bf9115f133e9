// styling: the small text functions the help pages lay out and style with.
//
//   std::cout << component::Bold("Usage:") << "\n"
//             << "  " << component::Rpad("collect", 11) << "Collect usage data\n";
//
// Whether `Bold` and `Underline` style at all is decided once, at start-up:
// styling is on when standard output is a terminal and neither
// DRAL_CLI_NO_COLOR nor NO_COLOR is set to a non-empty value and TERM is not
// "dumb" (any case). Later changes of the environment or of the streams do
// not change the decision.
#pragma once

#include <string>
#include <string_view>

namespace dral::component {

// Turns a text into what the terminal should receive: wrapped in ANSI bold or
// underline codes (ending with a full reset) when styling, unchanged when plain.
class Colorizer {
 public:
  explicit constexpr Colorizer(bool styling) : styling_(styling) {}

  bool Styling() const { return styling_; }
  std::string Bold(std::string_view text) const;
  std::string Underline(std::string_view text) const;

 private:
  bool styling_;
};

// The process's colouriser: made on the first call (styling exactly when
// IsTTYEnabled() is true then) and the same object on every later call.
const Colorizer& NewColorizer();

// Whether styling is wanted now, from the environment and from whether
// standard output is a terminal. Read afresh on every call.
bool IsTTYEnabled();

// The text through the process colouriser.
std::string Bold(std::string_view text);
std::string Underline(std::string_view text);

// The text followed by spaces until it is `width` code points long; a text
// that is already that long or longer comes back unchanged (nothing is cut).
std::string Rpad(std::string_view text, int width);

// The text without its trailing run of Unicode white space.
std::string TrimRightSpace(std::string_view text);

}  // namespace dral::component
