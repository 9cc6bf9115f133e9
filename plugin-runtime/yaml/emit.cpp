#include "plugin-runtime/yaml/emit.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "plugin-runtime/base/utf8.h"
#include "plugin-runtime/yaml/internal/scalar.h"
#include "plugin-runtime/yaml/parse.h"

namespace dral::yaml {
namespace {

using internal::IsPrintable;

constexpr int kMappingIndent = 4;  // keys of a nested mapping, items of a sequence under a key
constexpr int kItemIndent = 2;     // content after "- ", "? " and ": "
// YAML readers take an implicit key only when it ends within 1024 characters;
// longer keys are written in the explicit "? " form.
constexpr size_t kMaxImplicitKey = 1000;

// What a scalar's text holds, as far as the choice of style cares.
struct TextFacts {
  bool valid = true;            // well-formed UTF-8
  bool breaks = false;          // \n, \r, NEL, LS or PS
  bool folding_breaks = false;  // \n, \r or NEL: a quoted scalar folds them into a space
  bool unprintable = false;     // anything YAML cannot carry as is
  bool bom = false;             // U+FEFF, which readers may drop at the start of a line
  bool tabs = false;
};

TextFacts Examine(std::string_view text) {
  TextFacts f;
  for (size_t i = 0; i < text.size();) {
    const base::Decoded d = base::DecodeRune(text, i);
    if (d.length == 0) {
      f.valid = false;
      return f;
    }
    const char32_t r = d.rune;
    if (r == '\n' || r == '\r' || r == 0x85) {
      f.breaks = f.folding_breaks = true;
    } else if (r == 0x2028 || r == 0x2029) {
      f.breaks = true;
    } else if (r == '\t') {
      f.tabs = true;
    } else if (r == 0xFEFF) {
      f.bom = true;
    } else if (!IsPrintable(r)) {
      f.unprintable = true;
    }
    i += d.length;
  }
  return f;
}

bool IsFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the text, written plain at this place, reads back as the same text.
// A tab between other characters reads back as itself, as a space does; it
// is allowed only when `inner_tabs` says so.
bool PlainAllowed(std::string_view s, const TextFacts& f, bool flow, bool inner_tabs) {
  if (s.empty() || !f.valid || f.breaks || f.unprintable || f.bom || (f.tabs && !inner_tabs)) return false;
  if (IsBlank(s.front()) || IsBlank(s.back())) return false;
  switch (s.front()) {
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`':
      return false;
    case '-':
      if (s.size() == 1 || s[1] == ' ' || (flow && IsFlowIndicator(s[1]))) return false;
      break;
    default:
      break;
  }
  if (s.starts_with("---") || s.starts_with("...")) return false;
  if (s.back() == ':') return false;
  // ": " would end a key and " #" start a comment; a tab does what a space does.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if ((s[i] == ':' && IsBlank(s[i + 1])) || (IsBlank(s[i]) && s[i + 1] == '#')) return false;
  }
  if (flow) {
    for (char c : s) {
      if (IsFlowIndicator(c)) return false;
    }
  }
  return true;
}

// Whether the text, single-quoted, reads back as the same text. A reader
// folds \n, \r and NEL in a quoted scalar, but keeps LS and PS as they are.
// Both still end a line for it: the blanks around them are dropped, the text
// after them starts a line (where "---" or "..." would end the document), and
// a key that spans lines is no key. Texts where that matters take double
// quotes instead.
bool SingleQuotedAllowed(std::string_view s, const TextFacts& f, bool key) {
  if (!f.valid || f.folding_breaks || f.unprintable || f.bom) return false;
  if (!f.breaks) return true;
  if (key) return false;
  for (size_t i = 0; i < s.size();) {
    const size_t n = internal::LooseBreakLength(s, i);
    if (n == 0) {
      ++i;
      continue;
    }
    const std::string_view after = s.substr(i + n);
    if ((i > 0 && IsBlank(s[i - 1])) || (!after.empty() && IsBlank(after.front()))) return false;
    if (after.starts_with("---") || after.starts_with("...")) return false;
    i += n;
  }
  return true;
}

bool BlockAllowed(std::string_view s, const TextFacts& f) {
  if (!f.valid || f.unprintable || f.bom) return false;
  if (!f.breaks) return true;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n' && internal::LooseBreakLength(s, i)) return false;  // only \n survives a block scalar
  }
  return true;
}

void AppendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*X", prefix, digits, value);
  out += buffer;
}

void AppendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const base::Decoded d = base::DecodeRune(s, i);
    const char32_t r = d.rune;
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x00:
        out += "\\0";
        break;
      case 0x07:
        out += "\\a";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0B:
        out += "\\v";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case 0x1B:
        out += "\\e";
        break;
      case 0x85:
        out += "\\N";
        break;
      case 0x2028:
        out += "\\L";
        break;
      case 0x2029:
        out += "\\P";
        break;
      default:
        if (r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F)) {
          AppendHex(out, "\\x", r, 2);
        } else if (!IsPrintable(r) || r == 0xFEFF) {
          if (r <= 0xFFFF) {
            AppendHex(out, "\\u", r, 4);
          } else {
            AppendHex(out, "\\U", r, 8);
          }
        } else {
          out.append(s.substr(i, d.length));
        }
    }
    i += d.length;
  }
  out += '"';
}

void AppendSingleQuoted(std::string& out, std::string_view s) {
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// Characters a tag may hold without escaping; `shorthand` excludes the ones
// that would end or split a "!handle!suffix" form.
bool IsTagChar(char c, bool shorthand) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (std::string_view("-;/?:@&=+$._~*'()").find(c) != std::string_view::npos) return true;
  return !shorthand && (c == '!' || c == ',' || c == '[' || c == ']' || c == '#');
}

void AppendTagText(std::string& out, std::string_view text, bool shorthand) {
  for (char c : text) {
    if (IsTagChar(c, shorthand)) {
      out += c;
    } else {
      AppendHex(out, "%", static_cast<unsigned char>(c), 2);
    }
  }
}

std::string TagText(std::string_view tag) {
  std::string out;
  if (tag == "!") return "!";
  if (tag.starts_with("!!") && tag.size() > 2) {
    out = "!!";
    AppendTagText(out, tag.substr(2), true);
  } else if (tag.starts_with("!") && tag.size() > 1 && tag[1] != '<') {
    out = "!";
    AppendTagText(out, tag.substr(1), true);
  } else {
    out = "!<";
    AppendTagText(out, tag, false);
    out += '>';
  }
  return out;
}

bool IsStringTag(std::string_view tag) { return tag == kStrTag || tag == "!"; }

// A scalar that is written as nothing at all (an empty plain null).
bool WritesNothing(const Node& n) {
  constexpr Style kQuotedOrBlock = Style::kSingleQuoted | Style::kDoubleQuoted | Style::kLiteral | Style::kFolded;
  return n.kind == Kind::kScalar && n.value.empty() && !Has(n.style, Style::kTagged) && !Has(n.style, kQuotedOrBlock) &&
         (n.tag.empty() || n.tag == kNullTag);
}

// Whether a node is written as a name that a ":" right after it would
// continue (YAML 1.2 lets anchor and alias names hold ":"): an alias, or an
// empty scalar written as its anchor alone ("&a"; a tagged one is written
// with its text, "!t """).
bool EndsInName(const Node& n) { return n.kind == Kind::kAlias || (WritesNothing(n) && !n.anchor.empty()); }

// The text of a scalar, alias or flow collection as it stands on one line
// (a flow collection with comments inside goes on over more lines), and for
// a block scalar the lines that follow the header.
struct Piece {
  std::string text;
  std::string body;
};

class Emitter {
 public:
  errors::Status Document(const Node* root, const Node* doc);
  std::string& out() { return out_; }

 private:
  // Keeps recursion as deep as the tree, and no deeper than a parser accepts.
  class Level {
   public:
    explicit Level(Emitter& e) : e_(e) { ++e_.depth_; }
    ~Level() { --e_.depth_; }
    bool Ok() const { return e_.depth_ <= kMaxDepth + 2; }

   private:
    Emitter& e_;
  };
  errors::Status TooDeep() const {
    return errors::New("yaml: nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }

  bool Inline(const Node& n);
  bool Compact(const Node& n) {
    return !Inline(n) && n.anchor.empty() && !Has(n.style, Style::kTagged) && n.line_comment.empty();
  }
  void ExamineFlows(const Node& root);

  errors::Result<std::string> Properties(const Node& n);
  errors::Result<Piece> InlinePiece(const Node& n, bool flow, bool key, int body_indent, int indicator);
  errors::Status AppendScalar(Piece& piece, const Node& n, bool flow, bool key, int body_indent, int indicator);
  errors::Status AppendFlow(std::string& out, const Node& n, int indent);
  void AppendBlockScalar(Piece& piece, std::string_view text, bool literal, int body_indent, int indicator);

  errors::Status Comment(std::string_view text, int indent, bool joined = false);
  errors::Status Head(std::string_view text, int indent) { return Comment(text, indent, true); }
  errors::Status EndLine(std::string_view first, std::string_view second);
  // A foot comment is followed by a blank line before whatever comes next, so
  // that it is not read as the head of the next entry.
  void Indent(int n) {
    FlushBlank();
    out_.append(size_t(n), ' ');
  }
  void FlushBlank() {
    if (blank_pending_) out_ += '\n';
    blank_pending_ = false;
  }
  errors::Status Foot(std::string_view text, int indent) {
    if (text.empty()) return {};
    auto ok = Comment(text, indent, false);
    blank_pending_ = true;
    return ok;
  }

  errors::Status Mapping(const Node& m, int indent, bool first_on_line);
  errors::Status Sequence(const Node& s, int indent, bool first_on_line);
  errors::Status Value(const Node* v, int indent, std::string_view key_comment);
  errors::Status ItemBody(const Node* x, int indent);
  errors::Status Heads(const Node* x, int indent);
  errors::Status EntryHeads(const Node& key, const Node* value, int indent);
  errors::Result<bool> ExplicitKey(const Node& key, Piece& piece);

  std::string out_;
  bool blank_pending_ = false;
  int depth_ = 0;
  int explicit_keys_ = 0;  // explicit keys ("?") whose content is being written
  // Flow collections that must be written in block layout, because something
  // inside them cannot stand in flow style: a sequence item that is written
  // as nothing.
  std::unordered_map<const Node*, bool> flow_as_block_;
};

bool Emitter::Inline(const Node& n) {
  if (n.kind != Kind::kMapping && n.kind != Kind::kSequence) return true;
  if (n.content.empty()) return true;
  if (!Has(n.style, Style::kFlow)) return false;
  auto found = flow_as_block_.find(&n);
  if (found == flow_as_block_.end()) {
    ExamineFlows(n);  // the outermost flow collection of its branch: settles every one inside too
    found = flow_as_block_.find(&n);
  }
  return !found->second;
}

// One pass over the subtree, children before parents, without recursion.
void Emitter::ExamineFlows(const Node& root) {
  struct Frame {
    const Node* node;
    size_t next;
    bool bad;
  };
  std::vector<Frame> stack{{&root, 0, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.node->content.size()) {
      const Node& child = top.node->content[top.next++];
      if (top.node->kind == Kind::kSequence && WritesNothing(child)) top.bad = true;
      if (!child.content.empty()) stack.push_back({&child, 0, false});
      continue;
    }
    const Frame done = top;
    stack.pop_back();
    if (Has(done.node->style, Style::kFlow)) flow_as_block_[done.node] = done.bad;
    if (done.bad && !stack.empty()) stack.back().bad = true;
  }
}

errors::Result<std::string> Emitter::Properties(const Node& n) {
  std::string props;
  if (!n.anchor.empty()) {
    if (!internal::IsAnchorName(n.anchor)) return errors::New("yaml: invalid anchor name " + errors::Quote(n.anchor));
    props = "&" + n.anchor;
  }
  if (Has(n.style, Style::kTagged) && !n.tag.empty()) {
    if (!props.empty()) props += ' ';
    props += TagText(n.tag);
  }
  return props;
}

errors::Result<Piece> Emitter::InlinePiece(const Node& n, bool flow, bool key, int body_indent, int indicator) {
  Piece piece;
  if (n.kind == Kind::kAlias) {
    if (!internal::IsAnchorName(n.value)) return errors::New("yaml: invalid alias name " + errors::Quote(n.value));
    piece.text = "*" + n.value;
    return piece;
  }
  if (n.kind == Kind::kDocument) return errors::New("yaml: a document node inside a document");
  auto props = Properties(n);
  if (!props) return props.error();
  piece.text = std::move(*props);
  if (n.kind == Kind::kMapping || n.kind == Kind::kSequence) {
    if (!piece.text.empty()) piece.text += ' ';
    if (auto ok = AppendFlow(piece.text, n, body_indent); !ok) return ok.error();
    return piece;
  }
  if (n.kind != Kind::kScalar) return errors::New("yaml: node of unknown kind");
  if (auto ok = AppendScalar(piece, n, flow, key, body_indent, indicator); !ok) return ok.error();
  return piece;
}

errors::Status Emitter::AppendScalar(Piece& piece, const Node& n, bool flow, bool key, int body_indent, int indicator) {
  const std::string_view s = n.value;
  const TextFacts facts = Examine(s);
  if (!facts.valid) return errors::New("yaml: scalar text is not valid UTF-8");
  std::string& out = piece.text;
  const bool tagged = Has(n.style, Style::kTagged) && !n.tag.empty();
  if (WritesNothing(n)) return {};
  if (!out.empty()) out += ' ';

  // An empty block scalar of an indented entry is written "": libfyaml
  // would read the entry after it as its text.
  const bool indented_entry = body_indent - indicator > 0;
  if ((Has(n.style, Style::kLiteral) || Has(n.style, Style::kFolded)) && !flow && !key && BlockAllowed(s, facts) &&
      !(s.empty() && indented_entry)) {
    AppendBlockScalar(piece, s, Has(n.style, Style::kLiteral), body_indent, indicator);
    return {};
  }
  if (Has(n.style, Style::kSingleQuoted) && SingleQuotedAllowed(s, facts, key)) {
    AppendSingleQuoted(out, s);
    return {};
  }
  if (Has(n.style, Style::kDoubleQuoted) || Has(n.style, Style::kSingleQuoted) || s.empty()) {
    AppendDoubleQuoted(out, s);
    return {};
  }
  // Plain when the text reads back as itself, and a string as a string;
  // a scalar of another type keeps its text even when that text no longer
  // reads as the type (it was changed in code).
  const bool string_like =
      !tagged && (IsStringTag(n.tag) || Has(n.style, Style::kLiteral) || Has(n.style, Style::kFolded));
  // Strings made in code are also kept from the older readers' booleans and
  // numbers (yes, no, on, off, 1:20); a scalar read plain from a file was
  // written that way by its author and stays so.
  const bool from_code = n.line == 0;
  const bool other_type = from_code ? internal::MayReadAsNonString(s) : internal::ResolvePlain(s) != kStrTag;
  // Tabs inside a plain scalar read back as they are; such a scalar from a
  // file stays plain, while strings made in code keep the quotes that every
  // reader takes the same way.
  if (PlainAllowed(s, facts, flow, !from_code) && !(string_like && other_type)) {
    out += s;
    return {};
  }
  // A number, time or the like that cannot stand plain here keeps its type
  // through an explicit tag.
  if (!tagged && !string_like && !n.tag.empty() && internal::ResolvePlain(s) == n.tag) {
    out += TagText(n.tag);
    out += ' ';
  }
  AppendDoubleQuoted(out, s);
  return {};
}

void Emitter::AppendBlockScalar(Piece& piece, std::string_view text, bool literal, int body_indent, int indicator) {
  size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
  const std::string_view body = text.substr(0, text.size() - trailing);

  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = body.find('\n', start);
    lines.push_back(body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (body.empty()) lines.clear();

  std::string& header = piece.text;
  header += literal ? '|' : '>';
  // Leading spaces (or a tab) on the first line with text would be taken for
  // indentation: say the indentation explicitly.
  for (std::string_view line : lines) {
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') header += char('0' + indicator);
    break;
  }
  if (trailing == 0) {
    header += '-';
  } else if (trailing > 1 || body.empty()) {
    header += '+';
  }

  std::string& out = piece.body;
  const auto write = [&](std::string_view line) {
    if (!line.empty()) {
      out.append(size_t(body_indent), ' ');
      out += line;
    }
    out += '\n';
  };
  if (literal) {
    for (std::string_view line : lines) write(line);
  } else {
    // Folding joins two neighbouring lines that start with no blank into one
    // line with a space; an empty line between them keeps the line break.
    bool last_normal = false;
    bool only_empty_since = false;
    for (std::string_view line : lines) {
      const bool normal = !line.empty() && line.front() != ' ' && line.front() != '\t';
      if (normal && last_normal && only_empty_since) write("");
      write(line);
      if (!line.empty()) {
        last_normal = normal;
        only_empty_since = true;
      }
    }
  }
  const size_t extra = body.empty() ? trailing : trailing - std::min<size_t>(trailing, 1);
  for (size_t i = 0; i < extra; ++i) out += '\n';
}

// A comment is written only when a reader finds it again as a comment: text
// that is valid UTF-8 and printable.
errors::Status CheckComment(std::string_view text) {
  const TextFacts facts = Examine(text);
  if (!facts.valid || facts.unprintable) return errors::New("yaml: comment text cannot be written");
  return {};
}

// Calls `take` with each line of a comment text (empty lines included),
// without its trailing blanks.
template <typename Take>
void ForEachCommentLine(std::string_view text, Take take) {
  for (size_t start = 0; start <= text.size();) {
    size_t end = start;
    while (end < text.size() && !internal::BreakLength(text, end)) ++end;
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    take(line);
    if (end >= text.size()) break;
    start = end + internal::BreakLength(text, end);
  }
}

// One comment line as it is written: "# " goes in front of a text without
// its "#".
void AppendCommentLine(std::string& out, std::string_view line) {
  if (line.front() != '#') out += "# ";
  out += line;
}

// A line comment at the end of `out`, its lines joined into one.
errors::Status AppendLineComment(std::string& out, std::string_view text) {
  if (auto ok = CheckComment(text); !ok) return ok;
  if (!out.empty() && out.back() != '\n' && out.back() != ' ') out += ' ';
  std::string joined;
  for (size_t i = 0; i < text.size();) {
    if (const size_t n = internal::BreakLength(text, i)) {
      joined += ' ';
      i += n;
    } else {
      joined += text[i++];
    }
  }
  AppendCommentLine(out, joined);
  return {};
}

// A flow collection. Without comments inside it stays on one line. A
// comment runs to the end of its line, so inside a flow collection the line
// breaks after a line comment (written after the entry and the "," or ":"
// that follows it), and head and foot comments stand on lines of their own;
// the collection goes on at `indent` on the next line. Comment lines are
// written without blank lines between them: inside a flow collection the
// reader takes comments above an entry as its head, and joins those.
errors::Status Emitter::AppendFlow(std::string& out, const Node& n, int indent) {
  Level level(*this);
  if (!level.Ok()) return TooDeep();
  const bool mapping = n.kind == Kind::kMapping;
  bool line_start = false;  // `out` ends with a line break and the indentation
  const auto new_line = [&] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    out.append(size_t(indent), ' ');
    line_start = true;
  };
  const auto comment_lines = [&](std::string_view text) -> errors::Status {
    if (text.empty()) return {};
    if (auto ok = CheckComment(text); !ok) return ok;
    if (!line_start) new_line();
    ForEachCommentLine(text, [&](std::string_view line) {
      if (line.empty()) return;
      AppendCommentLine(out, line);
      new_line();
    });
    return {};
  };

  out += mapping ? '{' : '[';
  for (size_t i = 0; i < n.content.size(); ++i) {
    const Node& c = n.content[i];
    const bool key = mapping && i % 2 == 0;
    if (auto ok = comment_lines(c.head_comment); !ok) return ok;
    if (i > 0 && !line_start) out += ' ';  // after "," or ":"
    const size_t entry_start = out.size();

    std::string text;
    if (c.kind == Kind::kMapping || c.kind == Kind::kSequence) {
      auto props = Properties(c);
      if (!props) return props.error();
      if (!props->empty()) text = *props + ' ';
      if (auto ok = AppendFlow(text, c, indent); !ok) return ok;
    } else {
      auto piece = InlinePiece(c, true, key, indent, 0);
      if (!piece) return piece.error();
      text = std::move(piece->text);
    }
    // A key that is empty, too long for a reader to wait for its ":", or
    // spread over lines is written in the explicit form.
    if (key && (text.empty() || text.size() > kMaxImplicitKey || text.find('\n') != std::string::npos)) {
      out += "? ";
    }
    out += text;
    if (key && EndsInName(c)) out += ' ';  // readers take "*a:" for an alias named "a:"
    if (key) {
      out += ':';
    } else if (i + 1 < n.content.size()) {
      out += ',';
    }
    // An empty last value writes nothing: a line that a comment broke is
    // still empty, and what follows goes on it rather than after a blank line.
    if (out.size() > entry_start) line_start = false;
    if (!c.line_comment.empty()) {
      if (auto ok = AppendLineComment(out, c.line_comment); !ok) return ok;
      new_line();
    }
    // Feet below the entry: a value's, then its key's (as in block layout).
    if (!key || i + 1 == n.content.size()) {
      if (auto ok = comment_lines(c.foot_comment); !ok) return ok;
    }
    if (mapping && !key) {
      if (auto ok = comment_lines(n.content[i - 1].foot_comment); !ok) return ok;
    }
  }
  if (mapping && n.content.size() % 2 == 1 && !line_start) out += ' ';  // a key without a value: "{a: }"
  out += mapping ? '}' : ']';
  return {};
}

// Comment lines at the given indentation; an empty line stays a blank line
// unless `joined` (a head comment, which must stand directly above its node).
errors::Status Emitter::Comment(std::string_view text, int indent, bool joined) {
  if (text.empty()) return {};
  if (auto ok = CheckComment(text); !ok) return ok;
  if (joined) FlushBlank();
  ForEachCommentLine(text, [&](std::string_view line) {
    if (!line.empty()) {
      Indent(indent);
      AppendCommentLine(out_, line);
      out_ += '\n';
    } else if (!joined) {
      out_ += '\n';
    }
  });
  return {};
}

// Ends the current line with the given line comments.
errors::Status Emitter::EndLine(std::string_view first, std::string_view second) {
  for (std::string_view text : {first, second}) {
    if (text.empty()) continue;
    if (auto ok = AppendLineComment(out_, text); !ok) return ok;
  }
  while (!out_.empty() && out_.back() == ' ') out_.pop_back();
  out_ += '\n';
  return {};
}

// Whether a key needs the explicit "? " form; fills `piece` when it does not.
errors::Result<bool> Emitter::ExplicitKey(const Node& key, Piece& piece) {
  if (!Inline(key)) return true;
  auto p = InlinePiece(key, false, true, 0, 0);
  if (!p) return p.error();
  if (p->text.empty() || p->text.size() > kMaxImplicitKey || p->text.find('\n') != std::string::npos) return true;
  piece = std::move(*p);
  return false;
}

// The comments written above an entry's line: the key's head, and the
// value's when the value stands on the key's line.
errors::Status Emitter::EntryHeads(const Node& key, const Node* value, int indent) {
  Piece unused;
  auto explicit_key = ExplicitKey(key, unused);
  if (!explicit_key) return explicit_key.error();
  if (*explicit_key) return Heads(&key, indent);
  if (auto ok = Head(key.head_comment, indent); !ok) return ok;
  if (value && Inline(*value)) return Head(value->head_comment, indent);
  return {};
}

// The comments above the line where a node starts: its own head, then those
// of its first entry, down the chain of first entries. They all stand above
// that line, which is where the reader finds them again. Mapping and
// Sequence therefore never write the heads of their first entry.
errors::Status Emitter::Heads(const Node* x, int indent) {
  Level level(*this);
  if (!level.Ok()) return TooDeep();
  if (!x) return {};
  if (auto ok = Head(x->head_comment, indent); !ok) return ok;
  if (Inline(*x)) return {};
  if (x->kind == Kind::kMapping)
    return EntryHeads(x->content[0], x->content.size() > 1 ? &x->content[1] : nullptr, indent);
  return Heads(&x->content[0], indent);
}

// The entries of a block mapping at `indent`; the first key goes on the
// current line when `first_on_line` (after "- ", "? " or ": ").
errors::Status Emitter::Mapping(const Node& m, int indent, bool first_on_line) {
  Level level(*this);
  if (!level.Ok()) return TooDeep();
  for (size_t i = 0; i < m.content.size(); i += 2) {
    const Node& key = m.content[i];
    const Node* value = i + 1 < m.content.size() ? &m.content[i + 1] : nullptr;
    Piece key_piece;
    auto explicit_key = ExplicitKey(key, key_piece);
    if (!explicit_key) return explicit_key.error();
    if (i > 0) {
      if (auto ok = EntryHeads(key, value, indent); !ok) return ok;
    }
    if (i > 0 || !first_on_line) Indent(indent);
    // Inside an explicit key's content an empty key is written as nothing
    // before its ":": libfyaml misreads an explicit key nested in another.
    const bool bare_empty_key = *explicit_key && explicit_keys_ > 0 && WritesNothing(key) && key.anchor.empty();
    if (bare_empty_key) {
      out_ += ':';
      // The value's head comments cannot stand above this line (they would
      // read as the outer key's): the value goes on a line of its own below
      // them.
      Piece below;
      if (value && Inline(*value) && !value->head_comment.empty()) {
        auto piece = InlinePiece(*value, false, false, indent + kMappingIndent, kMappingIndent);
        if (!piece) return piece.error();
        below = std::move(*piece);
      }
      if (below.text.empty()) {
        if (auto ok = Value(value, indent, key.line_comment); !ok) return ok;
      } else {
        if (auto ok = EndLine(key.line_comment, {}); !ok) return ok;
        if (auto ok = Head(value->head_comment, indent + kMappingIndent); !ok) return ok;
        Indent(indent + kMappingIndent);
        out_ += below.text;
        if (auto ok = EndLine(value->line_comment, {}); !ok) return ok;
        out_ += below.body;
      }
    } else if (*explicit_key) {
      out_ += '?';
      ++explicit_keys_;
      auto key_ok = ItemBody(&key, indent);
      --explicit_keys_;
      if (!key_ok) return key_ok;
      if (auto ok = Heads(value, indent); !ok) return ok;
      Indent(indent);
      out_ += ':';
      if (auto ok = ItemBody(value, indent); !ok) return ok;
    } else {
      out_ += key_piece.text;
      out_ += EndsInName(key) ? " :" : ":";
      if (auto ok = Value(value, indent, key.line_comment); !ok) return ok;
    }
    if (value) {
      if (auto ok = Foot(value->foot_comment, indent); !ok) return ok;
    }
    if (auto ok = Foot(key.foot_comment, indent); !ok) return ok;
  }
  return {};
}

// The items of a block sequence, dashes at `indent`.
errors::Status Emitter::Sequence(const Node& s, int indent, bool first_on_line) {
  Level level(*this);
  if (!level.Ok()) return TooDeep();
  for (size_t i = 0; i < s.content.size(); ++i) {
    const Node& item = s.content[i];
    if (i > 0) {
      if (auto ok = Heads(&item, indent); !ok) return ok;
    }
    if (i > 0 || !first_on_line) Indent(indent);
    out_ += '-';
    if (auto ok = ItemBody(&item, indent); !ok) return ok;
    if (auto ok = Foot(item.foot_comment, indent); !ok) return ok;
  }
  return {};
}

// A mapping value, after "key:".
errors::Status Emitter::Value(const Node* v, int indent, std::string_view key_comment) {
  if (!v) return EndLine(key_comment, {});
  if (!Inline(*v)) {
    auto props = Properties(*v);
    if (!props) return props.error();
    if (!props->empty()) out_ += ' ' + *props;
    if (auto ok = EndLine(key_comment, v->line_comment); !ok) return ok;
    const int inner = indent + kMappingIndent;
    if (auto ok = Heads(v, inner); !ok) return ok;
    return v->kind == Kind::kMapping ? Mapping(*v, inner, false) : Sequence(*v, inner, false);
  }
  auto piece = InlinePiece(*v, false, false, indent + kMappingIndent, kMappingIndent);
  if (!piece) return piece.error();
  if (!piece->text.empty()) out_ += ' ' + piece->text;
  if (auto ok = EndLine(key_comment, v->line_comment); !ok) return ok;
  out_ += piece->body;
  return {};
}

// What follows an indicator ("-", "?" or ":") written at `indent`; the
// caller has written the node's heads above the indicator's line.
errors::Status Emitter::ItemBody(const Node* x, int indent) {
  if (!x) return EndLine({}, {});
  const int inner = indent + kItemIndent;
  if (!Inline(*x)) {
    const bool mapping = x->kind == Kind::kMapping;
    if (Compact(*x)) {
      out_ += ' ';
      return mapping ? Mapping(*x, inner, true) : Sequence(*x, inner, true);
    }
    auto props = Properties(*x);
    if (!props) return props.error();
    if (!props->empty()) out_ += ' ' + *props;
    if (auto ok = EndLine(x->line_comment, {}); !ok) return ok;
    return mapping ? Mapping(*x, inner, false) : Sequence(*x, inner, false);
  }
  auto piece = InlinePiece(*x, false, false, inner, kItemIndent);
  if (!piece) return piece.error();
  if (!piece->text.empty()) out_ += ' ' + piece->text;
  if (auto ok = EndLine(x->line_comment, {}); !ok) return ok;
  out_ += piece->body;
  return {};
}

errors::Status Emitter::Document(const Node* root, const Node* doc) {
  if (doc) {
    if (auto ok = Comment(doc->head_comment, 0); !ok) return ok;
  }
  // A blank line parts the document's head comment from what follows.
  const size_t after_head = out_.size();
  if (root) {
    if (auto ok = Heads(root, 0); !ok) return ok;
    if (!Inline(*root)) {
      auto props = Properties(*root);
      if (!props) return props.error();
      if (!props->empty()) {
        out_ += *props;
        if (auto ok = EndLine(root->line_comment, {}); !ok) return ok;
      } else if (auto ok = Head(root->line_comment, 0); !ok) {
        return ok;
      }
      auto ok = root->kind == Kind::kMapping ? Mapping(*root, 0, false) : Sequence(*root, 0, false);
      if (!ok) return ok;
    } else {
      // libfyaml 0.7.12 refuses a block scalar whose properties start a
      // line at the root ("&a |"): such a root is written in double quotes.
      Node quoted;
      const Node* scalar = root;
      constexpr Style kBlock = Style::kLiteral | Style::kFolded;
      if (root->kind == Kind::kScalar && Has(root->style, kBlock) &&
          (!root->anchor.empty() || Has(root->style, Style::kTagged))) {
        quoted = *root;
        quoted.style = (quoted.style & ~kBlock) | Style::kDoubleQuoted;
        scalar = &quoted;
      }
      auto piece = InlinePiece(*scalar, false, false, kItemIndent, kItemIndent);
      if (!piece) return piece.error();
      out_ += piece->text;
      if (!piece->text.empty()) {
        if (auto ok = EndLine(root->line_comment, {}); !ok) return ok;
      } else if (auto ok = Head(root->line_comment, 0); !ok) {
        return ok;
      }
      out_ += piece->body;
    }
    // Below a root that has no entries, comments read as the document's
    // foot, which a blank line sets apart.
    // (A block scalar that keeps its empty lines ends with one already; one
    // more would become part of its text.)
    if (Inline(*root) && !root->foot_comment.empty() && out_.size() > after_head && !out_.ends_with("\n\n")) {
      out_ += '\n';
    }
    if (auto ok = Foot(root->foot_comment, 0); !ok) return ok;
  }
  blank_pending_ = false;
  const bool content = out_.size() > after_head;
  if (doc && !doc->foot_comment.empty()) {
    if (out_.size() > 0 && !out_.ends_with("\n\n")) out_ += '\n';
    if (auto ok = Comment(doc->foot_comment, 0); !ok) return ok;
  }
  if (doc && !doc->head_comment.empty() && content) {
    out_.insert(after_head, "\n");
  }
  return {};
}

errors::Status EmitOne(std::string& out, const Node& node) {
  Emitter e;
  if (node.kind == Kind::kDocument) {
    if (node.content.size() > 1) return errors::New("yaml: a document holds more than one root");
    const Node* root = node.content.empty() ? nullptr : &node.content[0];
    if (auto ok = e.Document(root, &node); !ok) return ok;
  } else if (auto ok = e.Document(&node, nullptr); !ok) {
    return ok;
  }
  out += e.out();
  return {};
}

}  // namespace

errors::Result<std::string> Emit(const Node& node) {
  std::string out;
  if (auto ok = EmitOne(out, node); !ok) return ok.error();
  return out;
}

errors::Result<std::string> EmitAll(const std::vector<Node>& documents) {
  std::string out;
  for (size_t i = 0; i < documents.size(); ++i) {
    const Node& doc = documents[i];
    // A first document with nothing but comments needs its marker, or the
    // next document would take its place.
    const Node* root = doc.kind != Kind::kDocument ? &doc : doc.content.empty() ? nullptr : &doc.content[0];
    const bool empty = !root || (WritesNothing(*root) && root->anchor.empty());
    if (i > 0 || (empty && documents.size() > 1)) out += "---\n";
    if (auto ok = EmitOne(out, doc); !ok) return ok.error();
  }
  return out;
}

}  // namespace dral::yaml
