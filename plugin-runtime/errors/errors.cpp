/*
 * Builds the texts and kinds of the program's errors. SystemError escapes the path, has the base
 * layer word the message and takes the kind from KindOfErrno. Quote walks a text one decoded
 * character at a time and hands what it cannot show to the two escape helpers in the internal
 * namespace, which hold the notation in one place.
 */
#include "plugin-runtime/errors/errors.h"

#include "plugin-runtime/base/errno_text.h"
#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/base/path.h"
#include "plugin-runtime/base/unicode.h"
#include "plugin-runtime/base/utf8.h"
#include "plugin-runtime/errors/controls.h"
#include "plugin-runtime/errors/internal/escape.h"

#include <cerrno>

namespace dral::errors {

std::string Join(const std::vector<std::string>& messages) {
  std::string out;
  for (size_t i = 0; i < messages.size(); ++i) {
    // The separator goes before each message but the first, so an empty list gives "" and a single
    // message stays unchanged.
    if (i > 0) out += "; ";
    out += messages[i];
  }
  return out;
}

// Several numbers share a kind, so the number cannot be recovered from it. EBUSY maps to
// kUnavailable, not kBusy; no errno yields kBusy here.
Kind KindOfErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Kind::kNotFound;
    case EEXIST:
      return Kind::kExists;
    case EACCES:
    case EPERM:
    case EROFS:
      return Kind::kPermission;
    case EFBIG:
    case E2BIG:
    case ENAMETOOLONG:
    case EOVERFLOW:
      return Kind::kTooLarge;
    case ETIMEDOUT:
      return Kind::kTimeout;
    case ECANCELED:
      return Kind::kCancelled;
    case EINVAL:
      return Kind::kInvalid;
    case EAGAIN:
    case EBUSY:
      return Kind::kUnavailable;
    default:
      return Kind::kOther;
  }
}

Error SystemError(std::string_view operation, std::string_view path, int err) {
  // Escaping comes before the message is composed, so it touches the path alone; the operation
  // goes in as given.
  return Error(base::SystemErrorText(operation, EscapeControls(std::string(path)), err), KindOfErrno(err));
}

Error SystemError(const base::PathFailure& failure) {
  return SystemError(failure.operation, failure.path, failure.error);
}

namespace internal {

// Double quotes and backslashes get no special case here; Quote handles them before it calls this.
void AppendEscapedRune(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a':
      out += "\\a";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\v':
      out += "\\v";
      break;
    default:
      if (rune < 0x20 || rune == 0x7F) {
        out += "\\x";
        base::AppendHex(out, rune, 2);
      } else if (rune < 0x10000) {
        out += "\\u";
        base::AppendHex(out, rune, 4);
      } else {
        out += "\\U";
        base::AppendHex(out, rune, 8);
      }
  }
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
  out += "\\x";
  base::AppendHex(out, byte, 2);
}

}  // namespace internal

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // The loop header has no increment: each path moves i by the bytes it consumed, one for an
  // invalid byte and d.length for a decoded character.
  for (size_t i = 0; i < text.size();) {
    const base::Decoded d = base::DecodeRune(text, i);
    // A length of zero marks a byte that starts no valid character. One byte is escaped and
    // decoding resumes at the next, so the overlong pair C0 AF comes out as \xc0\xaf.
    if (d.length == 0) {
      internal::AppendEscapedByte(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    const char32_t r = d.rune;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (base::IsPrint(r)) {
      // Printability by the character's Unicode category: format characters
      // such as bidi marks, unassigned and private-use code points are
      // escaped, so a quoted text cannot hide or reorder what a terminal
      // shows.
      out.append(text.substr(i, d.length));
    } else {
      internal::AppendEscapedRune(out, r);
    }
    i += d.length;
  }
  out += '"';
  return out;
}

}  // namespace dral::errors
