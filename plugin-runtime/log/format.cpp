/*
 * Expands a format in one left-to-right pass, copying the text between directives and taking one
 * argument for each %s, %v, %d or %q.
 */
#include "plugin-runtime/log/format.h"

namespace dral::logging {

std::string FormatArgs(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    const size_t percent = format.find('%', i);
    // The second test keeps the read of the verb in range: in "50%" the last percent sign is
    // copied with the tail.
    if (percent == std::string_view::npos || percent + 1 == format.size()) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    const char verb = format[percent + 1];
    i = percent + 2;
    switch (verb) {
      case '%':
        out += '%';
        break;
      case 's':
      case 'v':
      case 'd':
      case 'q':
        if (next == args.size()) {
          out.append(format.substr(percent, 2));  // nothing left to put there
        } else if (verb == 'q') {
          out += errors::Quote(args[next++].Text());
        } else {
          args[next++].AppendText(out);
        }
        break;
      default:
        // Takes no argument, so the next directive still gets it.
        out.append(format.substr(percent, 2));
    }
  }
  return out;
}

}  // namespace dral::logging
