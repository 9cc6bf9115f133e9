// The parser reads libfyaml's events into node trees and recovers comments
// from the source text, which the events leave out.
//
// libfyaml checks the stream against YAML 1.2; this layer adds what the
// events do not: every byte is one YAML may hold (libfyaml lets some through
// in comments), aliases name an anchor already complete, no mapping holds
// the same key twice, and the limits of parse.h.
//
// Comments are found by scanning the text that lies between and around the
// events (never inside a scalar's text) and are attached in a second pass,
// when the whole tree and every position are known:
//   - a comment after something on its line is the line comment of the node
//     that ended last on that line (or, when only indicators such as "- "
//     precede it, of the node that follows);
//   - comment lines directly above an entry, not indented deeper than the
//     entry, are the head comment of the first node written at that place
//     (for a mapping, its first key);
//   - other comment lines are the foot comment of the innermost entry that
//     they are not indented less than; at the end of a document, comments
//     after a blank line at the root's indentation are the document's foot,
//     and before any content, comments not directly above it its head.
// The emitter writes every comment back at a place that this pass reads again
// the same way, so a written file reads back to the same text.
#include "plugin-runtime/yaml/parse.h"

#include <libfyaml.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "plugin-runtime/base/utf8.h"
#include "plugin-runtime/yaml/internal/scalar.h"

namespace dral::yaml {
namespace {

using internal::BreakLength;

std::string Position(int line, int column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// "tag:yaml.org,2002:str" → "!!str"; other tags keep their text.
std::string ShortTag(std::string_view full) {
  constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  if (full.starts_with(kPrefix)) return "!!" + std::string(full.substr(kPrefix.size()));
  return std::string(full);
}

std::string_view TokenText(fy_token* token) {
  if (!token) return {};
  size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return text ? std::string_view(text, length) : std::string_view();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text of a single-quoted scalar from its source between the quotes:
// "''" is a quote, and lines fold as YAML says (a line break between two
// lines of text reads as a space, each empty line as a line break, and the
// blanks around a break are dropped). libfyaml 0.7.12 gives the same text
// but leaks a buffer for a scalar with five escaped quotes or more.
std::string SingleQuotedText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    const size_t n = BreakLength(raw, i);
    if (n == 0) {
      out += raw[i];
      i += raw[i] == '\'' ? 2 : 1;  // inside the quotes a quote is always doubled
      continue;
    }
    while (!out.empty() && IsBlank(out.back())) out.pop_back();
    size_t empty_lines = 0;
    for (i += n;;) {
      while (i < raw.size() && IsBlank(raw[i])) ++i;
      const size_t m = BreakLength(raw, i);
      if (m == 0) break;
      ++empty_lines;
      i += m;
    }
    out.append(empty_lines == 0 ? size_t{1} : empty_lines, empty_lines == 0 ? ' ' : '\n');
  }
  return out;
}

enum class Role : uint8_t { kRoot, kKey, kValue, kItem };

// What the comment pass needs to know of a node, by pre-order index.
struct NodeInfo {
  size_t start = 0;    // byte offset of the node's first character (properties included)
  int start_line = 0;  // 0-based
  int column = 0;      // 0-based, in characters
  int parent = -1;
  int key = -1;          // a value's key
  int dash_column = -1;  // a block sequence's "-" column
  Role role = Role::kRoot;
  bool flow = false;          // a flow collection
  bool in_flow = false;       // inside a flow collection
  bool empty = false;         // an empty plain scalar: it takes up no room in the text
  int indicator_column = -1;  // the "?" of an explicit key
  int indicator_line = -1;    // the line of an item's "-" or an explicit key's "?"
};

struct Comment {
  std::string text;
  int line = 0;
  int column = 0;
  int doc = 0;
  int closing = -1;  // node whose text or properties ended last before it
  bool closing_on_line = false;
  int next = -1;          // first node starting after it (same document; same flow collection)
  int flow = -1;          // innermost flow collection holding it
  int flow_tail = -1;     // in a flow collection after its last entry: that entry (or the collection)
  bool trailing = false;  // something precedes it on its line
  bool blank_before = false;
  bool before_content = false;   // nothing of its document had started yet
  bool in_header = false;        // between a node's properties and its content
  bool after_indicator = false;  // between an item's "-" (or a key's "?") and its content
  size_t offset = 0;             // where it starts in the text
  size_t end = 0;                // where its line ends
};

// Where an event's node lies in the text, in bytes. libfyaml marks the main
// token alone (inside the quotes of a quoted scalar, after the "*" of an
// alias, at the first line of a block scalar's text); the comment pass counts
// from the node's first property to the end of its text.
struct Span {
  size_t start = 0;      // the first property ("&a", "!t"), else the content
  size_t content = 0;    // the content: a quote, "|" or ">", "[" or "{", a block collection's first entry or "-"
  size_t end = 0;        // past the content (past "[" or "{"; a block collection's is its first entry)
  size_t props_end = 0;  // past the last property, else `start`
  bool marked = false;   // libfyaml gave the main token a position (an empty plain scalar has none)
};

// A parser and the diagnostic object that collects its errors. The errors
// collected hold references that keep the diagnostic object alive: they are
// let go (collection switched off) before the last reference is dropped.
struct FyParser {
  fy_diag* diag = nullptr;
  fy_parser* parser = nullptr;
  ~FyParser() {
    if (diag) fy_diag_set_collect_errors(diag, false);
    if (parser) fy_parser_destroy(parser);
    if (diag) fy_diag_unref(diag);
  }
};

struct FyEvent {
  fy_parser* parser;
  fy_event* event;
  ~FyEvent() {
    if (event) fy_parser_event_free(parser, event);
  }
};

class Builder {
 public:
  explicit Builder(std::string_view text) : text_(text) {}

  errors::Result<std::vector<Node>> Run();

 private:
  struct Open {
    Node node;
    int index;
    int last_entry = -1;  // last key (mapping) or item (sequence)
    size_t children = 0;
    bool explicit_key = false;  // a block collection written after "?"
  };

  errors::Status CheckCharacters();
  errors::Status CheckTabsAfterKeys();
  errors::Error ErrorAt(size_t offset, std::string_view problem);
  errors::Error ParserError(fy_diag* diag);
  Span SpanOf(fy_event* event);
  size_t EmptyNodeAt(size_t from) const;
  size_t BlockHeaderAt(size_t from, size_t limit) const;

  errors::Status Handle(fy_event* event);
  errors::Status Scalar(fy_event* event, const Span& span);
  errors::Status Alias(fy_event* event, const Span& span);
  errors::Status Start(fy_event* event, const Span& span);
  errors::Status End(const Span& span);
  void EndDocument(size_t at);
  errors::Status CheckKeys(const Open& mapping);
  errors::Result<int> NewNode(const Span& span);
  errors::Status CheckIndented(const Span& span, const NodeInfo& info);
  errors::Status CheckBlockText(const Span& span, const NodeInfo& info);
  void Attach(Node node);

  void ScanGap(size_t from, size_t to);
  size_t ScanProperties(size_t from, size_t limit, int node, size_t& header_end);
  bool ScanBlockHeader(size_t from, size_t limit, int node);
  size_t AddComment(size_t at, int next, int closing);
  size_t EndOfLine(size_t i) const;
  size_t FindIndicator(size_t node_start, char indicator, size_t bound);

  int LineOf(size_t offset) const;
  int ColumnOf(size_t offset, int line) const;
  bool LineIsBlank(int line) const;

  void AttachComments();
  int EntryColumn(int entry) const;
  int EntryFor(int node, int column) const;
  int InnermostFirst(int node) const;
  int RootEntryColumn(int root) const;

  std::string_view text_;
  std::vector<size_t> line_starts_;
  mutable size_t last_line_ = 0;
  // ColumnOf's last answer: columns are asked for nearly in order, often on
  // one long line (a flow collection), where counting from the line's start
  // each time would be quadratic.
  mutable size_t column_offset_ = 0;
  mutable int column_ = 0;
  std::vector<NodeInfo> info_;
  std::vector<Comment> comments_;
  std::vector<size_t> pending_;  // comments waiting for the next node
  std::vector<Open> open_;
  std::vector<int> flows_;
  std::vector<Node> documents_;
  std::vector<int> roots_;  // pre-order index of each document's root, -1 when none
  Node document_;
  bool in_document_ = false;
  bool document_has_node_ = false;
  bool end_pending_ = false;  // a document ended without "...": it ends where the next thing starts
  int closing_ = -1;
  size_t closing_end_ = 0;
  size_t cursor_ = 0;
  int explicit_keys_open_ = 0;            // open collections that are explicit keys
  std::optional<errors::Error> refused_;  // found while scanning the text between events
  // Anchors of the current document: name → whether the anchored node is complete.
  std::unordered_map<std::string, bool> anchors_;
};

errors::Error Builder::ErrorAt(size_t offset, std::string_view problem) {
  offset = std::min(offset, text_.size());
  const int line = LineOf(offset);
  return errors::New("yaml: " + Position(line + 1, ColumnOf(offset, line) + 1) + ": " + std::string(problem));
}

// Characters YAML does not allow anywhere in a stream are refused wherever
// they stand: libfyaml lets control characters, U+FFFE and some malformed
// UTF-8 through inside comments, and a reader after us may refuse the file.
errors::Status Builder::CheckCharacters() {
  for (size_t i = 0; i < text_.size();) {
    const unsigned char b = static_cast<unsigned char>(text_[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    const base::Decoded d = base::DecodeRune(text_, i);
    if (d.length == 0) {
      if (b >= 0x80 && (b < 0xC2 || b > 0xF4)) return ErrorAt(i, "invalid leading UTF-8 octet");
      const size_t want = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      for (size_t k = 1; k < want; ++k) {
        if (i + k >= text_.size()) return ErrorAt(i, "incomplete UTF-8 octet sequence");
        if ((static_cast<unsigned char>(text_[i + k]) & 0xC0) != 0x80)
          return ErrorAt(i, "invalid trailing UTF-8 octet");
      }
      return ErrorAt(i, "invalid Unicode character");
    }
    if (!internal::IsPrintable(d.rune)) return ErrorAt(i, "control characters are not allowed");
    i += d.length;
  }
  return {};
}

// Inside an explicit key ("?"), a key's ":" followed by blanks that hold a
// tab and then an indicator ("?", ":", "|", ">", or "-" and a blank), as in
// "? a:\t- b", leaves libfyaml 0.7.12's indentation stack broken: it
// reports the tab, then crashes when the parser is destroyed. Such lines
// are refused here, before libfyaml reads them. Most of them are not YAML
// anyway (a block collection never starts on the line of its key); the few
// that are ("? a:\t|" and "? a:\t?x") cannot be read with this libfyaml.
// An explicit key's content may go on for lines, so once a "?" indicator has
// been seen every later key counts. The scan leaves alone what it cannot
// place for certain, so that it never refuses a text without explicit keys:
// quoted scalars, comments, flow collections and the lines of block scalars.
errors::Status Builder::CheckTabsAfterKeys() {
  // The offset of the indicator when the ":" at `colon` is followed by
  // blanks holding a tab and then one of the indicators above.
  const auto indicator_after_tab = [&](size_t colon, size_t end) -> std::optional<size_t> {
    if (colon + 1 >= end || !IsBlank(text_[colon + 1])) return std::nullopt;
    size_t j = colon + 1;
    bool tab = false;
    for (; j < end && IsBlank(text_[j]); ++j) tab = tab || text_[j] == '\t';
    const bool indicator = j < end && (std::string_view("?:|>").find(text_[j]) != std::string_view::npos ||
                                       (text_[j] == '-' && (j + 1 == end || IsBlank(text_[j + 1]))));
    if (tab && indicator) return j;
    return std::nullopt;
  };
  constexpr std::string_view kProblem = "a tab before an indicator after a key in an explicit key";
  enum class Quote { kNone, kSingle, kDouble } quote = Quote::kNone;
  int flow = 0;               // depth of flow collections
  int block_scalar = -1;      // lines indented deeper than this are a block scalar's text
  bool explicit_key = false;  // a "?" indicator before, on this line or an earlier one
  for (size_t line = 0; line < line_starts_.size(); ++line) {
    const size_t start = line_starts_[line];
    size_t end = start;
    while (end < text_.size() && BreakLength(text_, end) == 0) ++end;
    int indentation = 0;
    while (start + size_t(indentation) < end && text_[start + size_t(indentation)] == ' ') ++indentation;
    if (quote == Quote::kNone && block_scalar >= 0) {
      bool blank = true;
      for (size_t i = start; i < end && blank; ++i) blank = IsBlank(text_[i]);
      if (blank || indentation > block_scalar) continue;
      block_scalar = -1;
    }
    bool content = false;   // something other than blanks before, on this line
    bool in_plain = false;  // inside a plain scalar, where quotes and brackets are text
    for (size_t i = start; i < end; ++i) {
      const char c = text_[i];
      if (quote != Quote::kNone) {
        // Once there are explicit keys, a quoted text is checked too: the
        // scan may have taken a quote for the start of one.
        if (c == ':' && explicit_key) {
          if (const auto at = indicator_after_tab(i, end)) return ErrorAt(*at, kProblem);
        }
        if (quote == Quote::kSingle && c == '\'' && i + 1 < end && text_[i + 1] == '\'') {
          ++i;
        } else if (quote == Quote::kSingle && c == '\'') {
          quote = Quote::kNone;
        } else if (quote == Quote::kDouble && c == '\\') {
          ++i;
        } else if (quote == Quote::kDouble && c == '"') {
          quote = Quote::kNone;
        }
        continue;
      }
      const bool after_blank = i == start || IsBlank(text_[i - 1]);
      const bool token_start =
          after_blank || (flow > 0 && std::string_view("[{,").find(text_[i - 1]) != std::string_view::npos);
      const bool blank_after = i + 1 == end || IsBlank(text_[i + 1]);
      if (c == '#' && after_blank) break;  // a comment to the end of the line
      if (c == ':' && blank_after) {
        in_plain = false;
        if (flow == 0 && explicit_key && content) {
          if (const auto at = indicator_after_tab(i, end)) return ErrorAt(*at, kProblem);
        }
      } else if (in_plain) {
        if (flow > 0 && std::string_view(",[]{}").find(c) != std::string_view::npos) {
          in_plain = false;
          if (c == '[' || c == '{') ++flow;
          if ((c == ']' || c == '}') && flow > 0) --flow;
        }
      } else if ((c == '"' || c == '\'') && token_start) {
        quote = c == '"' ? Quote::kDouble : Quote::kSingle;
      } else if ((c == '[' || c == '{') && (flow > 0 || token_start)) {
        ++flow;
      } else if ((c == ']' || c == '}') && flow > 0) {
        --flow;
      } else if (flow == 0 && (c == '|' || c == '>') && token_start) {
        block_scalar = indentation;  // the rest of the line is the header
        break;
      } else if (flow == 0 && c == '?' && token_start && blank_after) {
        explicit_key = true;
      } else if (token_start && !IsBlank(c) && !((c == '-' || c == '?') && blank_after) && c != ',') {
        in_plain = true;
      }
      if (!IsBlank(c)) content = true;
    }
  }
  return {};
}

// The first error libfyaml collected: "yaml: line L, column C: <its text>".
errors::Error Builder::ParserError(fy_diag* diag) {
  void* iterator = nullptr;
  while (fy_diag_error* e = fy_diag_errors_iterate(diag, &iterator)) {
    if (e->type < FYET_ERROR) continue;
    const std::string problem = e->msg ? e->msg : "syntax error";
    if (e->line <= 0 || e->column <= 0) return errors::New("yaml: " + problem);
    return errors::New("yaml: " + Position(e->line, e->column) + ": " + problem);
  }
  return errors::New("yaml: syntax error");
}

errors::Result<std::vector<Node>> Builder::Run() {
  line_starts_.push_back(0);
  for (size_t i = 0; i < text_.size();) {
    const size_t n = BreakLength(text_, i);
    if (n == 0) {
      ++i;
      continue;
    }
    i += n;
    line_starts_.push_back(i);
  }
  if (auto ok = CheckCharacters(); !ok) return ok.error();
  if (auto ok = CheckTabsAfterKeys(); !ok) return ok.error();

  FyParser p;
  fy_diag_cfg diag_cfg;
  fy_diag_cfg_default(&diag_cfg);
  diag_cfg.fp = nullptr;  // collected, never printed
  diag_cfg.level = FYET_ERROR;
  p.diag = fy_diag_create(&diag_cfg);
  if (!p.diag) return errors::New("yaml: cannot set up the parser");
  fy_diag_set_collect_errors(p.diag, true);
  fy_parse_cfg cfg{};
  cfg.flags = fy_parse_cfg_flags(FYPCF_QUIET | FYPCF_COLLECT_DIAG | FYPCF_DEFAULT_VERSION_1_2);
  cfg.diag = p.diag;
  p.parser = fy_parser_create(&cfg);
  if (!p.parser || fy_parser_set_string(p.parser, text_.data(), text_.size()) != 0) {
    return errors::New("yaml: cannot set up the parser");
  }

  for (bool done = false; !done;) {
    FyEvent e{p.parser, fy_parser_parse(p.parser)};
    if (!e.event || fy_parser_get_stream_error(p.parser)) return ParserError(p.diag);
    done = e.event->type == FYET_STREAM_END;
    if (auto ok = Handle(e.event); !ok) return ok.error();
    if (refused_) return *refused_;
  }

  if (documents_.empty() && !comments_.empty()) {
    // Only comments: one document without content keeps them.
    Node doc;
    doc.kind = Kind::kDocument;
    documents_.push_back(std::move(doc));
    roots_.push_back(-1);
  }
  AttachComments();
  return std::move(documents_);
}

// Where an empty plain scalar stands, which libfyaml does not say. The
// comment pass places it as a YAML 1.1 reader's events do: an empty item or
// explicit key just past its "-" or "?"; an empty implicit key at its ":";
// an empty value of a block mapping just past its ":"; an empty value in a
// flow mapping (and an empty root) where the next token starts, so that a
// comment after "key:" stays with the key.
size_t Builder::EmptyNodeAt(size_t from) const {
  const auto skip_blanks = [&](size_t i) {
    while (i < text_.size() && (IsBlank(text_[i]) || BreakLength(text_, i))) ++i;
    return i;
  };
  const auto next_token = [&](size_t i) {
    for (i = skip_blanks(i); i < text_.size() && text_[i] == '#'; i = skip_blanks(EndOfLine(i))) {
    }
    return i;
  };
  Role role = Role::kRoot;
  if (!open_.empty()) {
    const Open& parent = open_.back();
    role = parent.node.kind != Kind::kMapping ? Role::kItem : parent.children % 2 == 0 ? Role::kKey : Role::kValue;
  }
  const size_t i = next_token(from);
  const char c = i < text_.size() ? text_[i] : '\0';
  switch (role) {
    case Role::kItem:
      return c == '-' ? i + 1 : i;
    case Role::kKey:
      return c == '?' ? i + 1 : i;
    case Role::kValue:
      if (c == ':' && !info_[open_.back().index].flow) return i + 1;
      return next_token(c == ':' ? i + 1 : i);
    case Role::kRoot:
      return next_token(i);
  }
  return i;
}

// The "|" or ">" of a block scalar whose text starts at `limit`: the first
// one from `from` that is not inside a comment.
size_t Builder::BlockHeaderAt(size_t from, size_t limit) const {
  for (size_t i = from; i < limit; ++i) {
    const char c = text_[i];
    if (c == '|' || c == '>') return i;
    if (c == '#') i = EndOfLine(i);
  }
  return limit;
}

Span Builder::SpanOf(fy_event* event) {
  Span s;
  const fy_mark* start = fy_event_start_mark(event);
  const fy_mark* end = fy_event_end_mark(event);
  s.marked = start && end && fy_event_get_token(event);
  size_t props_start = text_.size();
  for (fy_token* token : {fy_event_get_anchor_token(event), fy_event_get_tag_token(event)}) {
    if (!token) continue;
    const fy_mark* ts = fy_token_start_mark(token);
    const fy_mark* te = fy_token_end_mark(token);
    if (!ts || !te) continue;
    // An anchor token starts after its "&".
    const size_t at = std::min(ts->input_pos, text_.size()) - (token == fy_event_get_anchor_token(event) ? 1 : 0);
    props_start = std::min(props_start, at);
    s.props_end = std::max(s.props_end, std::min(te->input_pos, text_.size()));
  }
  const bool props = props_start < text_.size();
  if (!s.marked) {
    s.content = s.end = props ? s.props_end : EmptyNodeAt(cursor_);
  } else {
    s.content = std::min(start->input_pos, text_.size());
    s.end = std::max(s.content, std::min(end->input_pos, text_.size()));
  }
  if (s.marked && event->type == FYET_SCALAR) {
    switch (fy_token_scalar_style(event->scalar.value)) {
      case FYSS_SINGLE_QUOTED:
      case FYSS_DOUBLE_QUOTED:
        s.content = s.content > 0 ? s.content - 1 : 0;
        s.end = std::min(s.end + 1, text_.size());
        break;
      case FYSS_LITERAL:
      case FYSS_FOLDED:
        s.content = BlockHeaderAt(std::max(cursor_, props ? s.props_end : cursor_), s.content);
        break;
      default:
        break;
    }
  } else if (s.marked && event->type == FYET_ALIAS && s.content > 0) {
    --s.content;  // the "*"
  }
  s.start = props ? std::min(props_start, s.content) : s.content;
  if (!props) s.props_end = s.start;
  return s;
}

errors::Status Builder::Handle(fy_event* event) {
  const Span span = SpanOf(event);
  if (end_pending_) {
    // A document that ended without "..." ends at its successor's first
    // directive or "---", or at the end of the stream.
    size_t at = std::max(cursor_, event->type == FYET_STREAM_END ? text_.size() : span.start);
    for (size_t i = cursor_; i < at; ++i) {
      if (text_[i] == '#') {
        i = EndOfLine(i);
      } else if (text_[i] == '%' && line_starts_[LineOf(i)] == i) {
        at = i;
      }
    }
    EndDocument(at);
  }
  switch (event->type) {
    case FYET_NONE:
    case FYET_STREAM_START:
      return {};
    case FYET_STREAM_END:
      ScanGap(cursor_, text_.size());
      return {};
    case FYET_DOCUMENT_START: {
      const size_t start = span.marked ? span.start : cursor_;
      const size_t end = span.marked ? span.end : cursor_;
      ScanGap(cursor_, start);
      document_ = Node();
      document_.kind = Kind::kDocument;
      document_.line = LineOf(start) + 1;
      document_.column = ColumnOf(start, LineOf(start)) + 1;
      in_document_ = true;
      document_has_node_ = false;
      closing_ = -1;
      anchors_.clear();
      roots_.push_back(-1);
      ScanGap(start, end);  // "---"
      cursor_ = std::max(cursor_, end);
      return {};
    }
    case FYET_DOCUMENT_END:
      if (event->document_end.implicit || !span.marked) {
        end_pending_ = true;
      } else {
        ScanGap(cursor_, span.start);
        EndDocument(span.end);
      }
      return {};
    case FYET_SCALAR:
      return Scalar(event, span);
    case FYET_ALIAS:
      return Alias(event, span);
    case FYET_SEQUENCE_START:
    case FYET_MAPPING_START:
      return Start(event, span);
    case FYET_SEQUENCE_END:
    case FYET_MAPPING_END:
      return End(span);
  }
  return {};
}

void Builder::EndDocument(size_t at) {
  end_pending_ = false;
  ScanGap(cursor_, at);
  for (size_t c : pending_) comments_[c].next = -1;
  pending_.clear();
  documents_.push_back(std::move(document_));
  in_document_ = false;
  closing_ = -1;
  cursor_ = std::max(cursor_, at);
}

errors::Result<int> Builder::NewNode(const Span& span) {
  if (info_.size() >= kMaxNodes) return ErrorAt(span.start, "more than " + std::to_string(kMaxNodes) + " nodes");
  const int index = int(info_.size());
  NodeInfo info;
  info.start = span.start;
  info.start_line = LineOf(span.start);
  info.column = ColumnOf(span.start, info.start_line);
  if (!open_.empty()) {
    Open& parent = open_.back();
    const NodeInfo& p = info_[parent.index];
    info.parent = parent.index;
    info.in_flow = p.flow || p.in_flow;
    if (parent.node.kind == Kind::kMapping) {
      if (parent.children % 2 == 0) {
        info.role = Role::kKey;
        parent.last_entry = index;
      } else {
        info.role = Role::kValue;
        info.key = parent.last_entry;
      }
    } else {
      info.role = Role::kItem;
      parent.last_entry = index;
    }
    ++parent.children;
  } else {
    roots_.back() = index;
  }
  info_.push_back(info);
  document_has_node_ = true;
  // Entries written with an indicator: sequence items ("-"), explicit keys
  // ("?") and their values (":").
  const bool explicit_value = info.role == Role::kValue && info_[info.key].indicator_column >= 0;
  if (!info.in_flow && (info.role == Role::kItem || info.role == Role::kKey || explicit_value)) {
    const char indicator = info.role == Role::kItem ? '-' : info.role == Role::kKey ? '?' : ':';
    // The first item's "-" may lie inside its sequence's start event.
    const bool first_item = info.role == Role::kItem && open_.back().children == 1;
    const size_t at = FindIndicator(span.start, indicator, first_item ? info_[info.parent].start : cursor_);
    if (at != std::string_view::npos) {
      info_.back().indicator_line = LineOf(at);
      if (info.role != Role::kItem) info_.back().indicator_column = ColumnOf(at, LineOf(at));
      // libfyaml 0.7.12 misreads a block explicit key inside another one's
      // content: the outer key's ":" becomes an entry of its own, and the
      // outer value moves to a new empty key. Refused rather than read as
      // other data.
      if (info.role == Role::kKey && explicit_keys_open_ > 0) {
        return ErrorAt(at, "an explicit key (\"?\") inside the content of another explicit key is not supported");
      }
    }
  }
  if (auto ok = CheckIndented(span, info_.back()); !ok) return ok.error();
  for (size_t c : pending_) comments_[c].next = index;
  pending_.clear();
  return index;
}

// libfyaml 0.7.12 reads an empty block scalar of an indented entry as
// holding the lines after it at the entry's own indentation ("a:\n  b: |\n
// c: 1" gives b the text "c: 1"), which YAML reads as the entries that
// follow. The text of a block scalar must be indented more than its entry:
// where it is not, the file is refused rather than read as other data.
errors::Status Builder::CheckBlockText(const Span& span, const NodeInfo& info) {
  int entry_column = -1;
  if (info.indicator_column >= 0) {
    entry_column = info.indicator_column;
  } else if (info.role == Role::kValue) {
    entry_column = info_[info.key].column;
  } else if (info.role == Role::kItem) {
    entry_column = info_[info.parent].dash_column;
  }
  // At the root a block scalar's text may start at column 0; libfyaml 0.7.12
  // then gives wrong text (bytes it never read) for the lines indented
  // deeper: refused too.
  bool first = true;
  for (int line = LineOf(span.content) + 1; size_t(line) < line_starts_.size() && line_starts_[line] < span.end;
       ++line) {
    if (LineIsBlank(line)) continue;
    int indent = 0;
    for (size_t i = line_starts_[line]; i < text_.size() && text_[i] == ' '; ++i) ++indent;
    if (info.role == Role::kRoot) {
      if (first && indent > 0) return {};
      if (!first && indent > 0) {
        return ErrorAt(line_starts_[line], "a block scalar at column 0 with lines indented deeper is not supported");
      }
      first = false;
      continue;
    }
    if (entry_column < 0 || indent > entry_column) return {};
    return ErrorAt(span.content,
                   "an empty block scalar followed by a line at its entry's indentation is not supported");
  }
  return {};
}

// libfyaml 0.7.12 takes a node on a line after "-", "?", ":" or an implicit
// key for that entry's content even at the indicator's own column ("k:\nb"
// reads as {k: b}); YAML requires it to be indented more, except a block
// sequence under a mapping key. Such files are refused, as YAML says.
errors::Status Builder::CheckIndented(const Span& span, const NodeInfo& info) {
  if (info.in_flow || info.role == Role::kRoot || (!span.marked && span.props_end == span.start)) return {};
  int line = -1, column = -1;
  std::string_view what;
  if (info.role == Role::kItem) {
    line = info.indicator_line;
    column = info_[info.parent].dash_column;
    what = "a sequence item's content";
  } else if (info.indicator_column >= 0) {
    line = info.indicator_line;
    column = info.indicator_column;
    what = info.role == Role::kKey ? "an explicit key's content" : "an explicit value's content";
  } else if (info.role == Role::kValue) {
    line = info_[info.key].start_line;
    column = info_[info.key].column;
    what = "a mapping value";
  }
  if (line < 0) return {};
  // A block sequence ("-" and a blank or a line break) may stand at its
  // key's column, or its "?" or ":".
  const size_t c = span.content;
  const bool sequence = c < text_.size() && text_[c] == '-' &&
                        (c + 1 == text_.size() || IsBlank(text_[c + 1]) || BreakLength(text_, c + 1));
  // The properties and the content, where either starts a line of its own.
  for (const size_t at : {span.start, span.content}) {
    if (at == span.content && (sequence && info.role != Role::kItem)) continue;
    const int at_line = LineOf(at);
    if (at_line > line && ColumnOf(at, at_line) <= column) {
      return ErrorAt(at, std::string(what) + " on a line of its own must be indented more than its indicator or key");
    }
  }
  return {};
}

void Builder::Attach(Node node) {
  if (!open_.empty()) {
    open_.back().node.content.push_back(std::move(node));
  } else {
    document_.content.push_back(std::move(node));
  }
}

errors::Status Builder::Scalar(fy_event* event, const Span& span) {
  const size_t start = span.start, end = span.end;
  ScanGap(cursor_, start);
  auto index = NewNode(span);
  if (!index) return index.error();
  const auto& s = event->scalar;

  Node node;
  node.kind = Kind::kScalar;
  if (s.value && span.marked && fy_token_scalar_style(s.value) == FYSS_SINGLE_QUOTED && span.end >= span.content + 2) {
    node.value = SingleQuotedText(text_.substr(span.content + 1, span.end - span.content - 2));
  } else {
    node.value = TokenText(s.value);
  }
  node.line = info_[*index].start_line + 1;
  node.column = info_[*index].column + 1;
  switch (s.value ? fy_token_scalar_style(s.value) : FYSS_PLAIN) {
    case FYSS_SINGLE_QUOTED:
      node.style = Style::kSingleQuoted;
      break;
    case FYSS_DOUBLE_QUOTED:
      node.style = Style::kDoubleQuoted;
      break;
    case FYSS_LITERAL:
      node.style = Style::kLiteral;
      break;
    case FYSS_FOLDED:
      node.style = Style::kFolded;
      break;
    default:
      break;
  }
  if (s.tag) {
    node.tag = ShortTag(TokenText(s.tag));
    node.style |= Style::kTagged;
  } else if (node.style == Style::kNone) {
    node.tag = std::string(internal::ResolvePlain(node.value));
  } else {
    node.tag = std::string(kStrTag);
  }
  if (s.anchor) {
    node.anchor = TokenText(s.anchor);
    if (!internal::IsAnchorName(node.anchor))
      return ErrorAt(span.start, "invalid anchor name " + errors::Quote(node.anchor));
    anchors_[node.anchor] = true;
  }

  if (Has(node.style, Style::kLiteral | Style::kFolded) && !node.value.empty()) {
    if (auto ok = CheckBlockText(span, info_[*index]); !ok) return ok;
  }
  info_[*index].empty = end == start && node.value.empty() && node.style == Style::kNone;
  size_t header_end = start;
  const size_t text_start = ScanProperties(start, end, *index, header_end);
  const bool block = Has(node.style, Style::kLiteral | Style::kFolded);
  const bool keep = block && ScanBlockHeader(text_start, end, *index);
  Attach(std::move(node));
  closing_ = *index;
  closing_end_ = end;
  if (block && end > start && LineOf(end) != LineOf(end - 1)) {
    // A block scalar's end mark is the start of the line after it. Empty
    // lines before that belong to its text only when they are kept ("+");
    // otherwise they are blank lines like any other.
    closing_end_ = end - 1;
    if (!keep) {
      const int header = LineOf(start);
      for (int line = LineOf(closing_end_); line > header && BreakLength(text_, line_starts_[line]) > 0; --line) {
        closing_end_ = line_starts_[line] - 1;  // the last byte of the line before
      }
    }
  }
  cursor_ = std::max(cursor_, end);
  return {};
}

errors::Status Builder::Alias(fy_event* event, const Span& span) {
  ScanGap(cursor_, span.start);
  std::string name(TokenText(event->alias.anchor));
  const auto found = anchors_.find(name);
  if (found == anchors_.end()) return ErrorAt(span.start, "unknown anchor " + errors::Quote(name) + " referenced");
  if (!found->second) {
    return ErrorAt(span.start, "anchor " + errors::Quote(name) + " refers to a node that holds the alias");
  }
  auto index = NewNode(span);
  if (!index) return index.error();
  Node node;
  node.kind = Kind::kAlias;
  node.value = std::move(name);
  node.line = info_[*index].start_line + 1;
  node.column = info_[*index].column + 1;
  Attach(std::move(node));
  closing_ = *index;
  closing_end_ = span.end;
  cursor_ = std::max(cursor_, span.end);
  return {};
}

errors::Status Builder::Start(fy_event* event, const Span& span) {
  const size_t start = span.start;
  ScanGap(cursor_, start);
  if (open_.size() >= size_t(kMaxDepth)) {
    return ErrorAt(start, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  auto index = NewNode(span);
  if (!index) return index.error();
  const bool mapping = event->type == FYET_MAPPING_START;
  fy_token* tag = mapping ? event->mapping_start.tag : event->sequence_start.tag;
  fy_token* anchor = mapping ? event->mapping_start.anchor : event->sequence_start.anchor;
  const bool flow = fy_event_get_node_style(event) == FYNS_FLOW;

  Node node;
  node.kind = mapping ? Kind::kMapping : Kind::kSequence;
  node.line = info_[*index].start_line + 1;
  node.column = info_[*index].column + 1;
  if (flow) node.style = Style::kFlow;
  if (tag) {
    node.tag = ShortTag(TokenText(tag));
    node.style |= Style::kTagged;
  } else {
    node.tag = std::string(mapping ? kMapTag : kSeqTag);
  }
  if (anchor) {
    node.anchor = TokenText(anchor);
    if (!internal::IsAnchorName(node.anchor))
      return ErrorAt(start, "invalid anchor name " + errors::Quote(node.anchor));
    anchors_[node.anchor] = false;
  }

  NodeInfo& info = info_[*index];
  info.flow = flow;
  // A block sequence's content is its first "-".
  if (!mapping && !flow) info.dash_column = ColumnOf(span.content, LineOf(span.content));

  // The comment pass reads the properties up to the content; a flow
  // collection's header ends past its "[" or "{".
  size_t header_end = start;
  const size_t content = ScanProperties(start, span.content, *index, header_end);
  if (flow) header_end = std::min(span.end, content + 1);
  if (header_end > start) {
    closing_ = *index;
    closing_end_ = header_end;
  }
  const bool explicit_key = !flow && info.role == Role::kKey && info.indicator_column >= 0;
  explicit_keys_open_ += explicit_key;
  open_.push_back(Open{std::move(node), *index, -1, 0, explicit_key});
  if (flow) flows_.push_back(*index);
  cursor_ = std::max(cursor_, flow ? span.end : span.content);
  return {};
}

// Two keys of a mapping are the same when they are scalars of the same tag
// and text, or aliases of the same anchor (YAML 1.2 requires keys to be
// unique; a reader that keeps the first or the last would each see a
// different file). Collections as keys are not compared, nor null keys
// (": a" twice), which the YAML test suite reads as valid and which name no
// setting.
errors::Status Builder::CheckKeys(const Open& mapping) {
  const std::vector<Node>& content = mapping.node.content;
  const auto same = [](const Node& a, const Node& b) {
    if (a.kind != b.kind || a.value != b.value) return false;
    return a.kind == Kind::kAlias || (a.kind == Kind::kScalar && a.tag == b.tag);
  };
  const auto report = [&](size_t key, size_t first) {
    const Node& k = content[key];
    const std::string what = k.kind == Kind::kAlias ? "*" + k.value : k.value;
    return errors::New("yaml: " + Position(k.line, k.column) + ": duplicate key " + errors::Quote(what) +
                       " (first at " + Position(content[first].line, content[first].column) + ")");
  };
  constexpr size_t kFewKeys = 16;
  if (content.size() <= 2 * kFewKeys) {
    for (size_t i = 2; i < content.size(); i += 2) {
      if ((content[i].kind != Kind::kScalar && content[i].kind != Kind::kAlias) || content[i].IsNull()) continue;
      for (size_t j = 0; j < i; j += 2) {
        if (same(content[i], content[j])) return report(i, j);
      }
    }
    return {};
  }
  std::unordered_map<std::string, size_t> seen;
  for (size_t i = 0; i < content.size(); i += 2) {
    const Node& k = content[i];
    if ((k.kind != Kind::kScalar && k.kind != Kind::kAlias) || k.IsNull()) continue;
    std::string id = k.kind == Kind::kAlias ? "*" : k.tag;
    id += '\0';
    id += k.value;
    const auto [at, added] = seen.emplace(std::move(id), i);
    if (!added) return report(i, at->second);
  }
  return {};
}

errors::Status Builder::End(const Span& span) {
  const size_t start = span.start, end = span.end;
  ScanGap(cursor_, start);
  Open open = std::move(open_.back());
  open_.pop_back();
  explicit_keys_open_ -= open.explicit_key;
  if (open.node.kind == Kind::kMapping) {
    if (auto ok = CheckKeys(open); !ok) return ok;
  }
  if (info_[open.index].flow) {
    // Comments after the last entry of a flow collection belong inside it.
    std::vector<size_t> keep;
    for (size_t c : pending_) {
      if (comments_[c].flow == open.index) {
        comments_[c].flow_tail = open.last_entry >= 0 ? open.last_entry : open.index;
      } else {
        keep.push_back(c);
      }
    }
    pending_ = std::move(keep);
    flows_.pop_back();
    closing_ = open.index;
    closing_end_ = end;
    cursor_ = std::max(cursor_, end);
  } else {
    cursor_ = std::max(cursor_, start);
  }
  if (!open.node.anchor.empty()) anchors_[open.node.anchor] = true;
  Attach(std::move(open.node));
  return {};
}

// --- Source scanning ------------------------------------------------------

// Offsets are asked for nearly in order: look near the last answer first.
int Builder::LineOf(size_t offset) const {
  size_t line = last_line_;
  if (line_starts_[line] <= offset) {
    for (int step = 0; step < 8; ++step) {
      if (line + 1 >= line_starts_.size() || line_starts_[line + 1] > offset) return int(last_line_ = line);
      ++line;
    }
  }
  const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  last_line_ = size_t(it - line_starts_.begin()) - 1;
  return int(last_line_);
}

int Builder::ColumnOf(size_t offset, int line) const {
  size_t from = line_starts_[line];
  int column = 0;
  if (column_offset_ >= from && column_offset_ <= offset) {
    from = column_offset_;
    column = column_;
  }
  for (size_t i = from; i < offset; ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  }
  column_offset_ = offset;
  column_ = column;
  return column;
}

bool Builder::LineIsBlank(int line) const {
  if (line < 0) return false;
  const size_t end = size_t(line) + 1 < line_starts_.size() ? line_starts_[line + 1] : text_.size();
  for (size_t i = line_starts_[line]; i < end; ++i) {
    if (!IsBlank(text_[i]) && BreakLength(text_, i) == 0) return false;
  }
  return true;
}

size_t Builder::EndOfLine(size_t i) const {
  while (i < text_.size() && BreakLength(text_, i) == 0) ++i;
  return i;
}

// Records the comment that starts at `at`; returns where it ends. `next` is
// the node it precedes when that is known already (inside a node's
// properties), else -1: it is filled in when the next node starts.
size_t Builder::AddComment(size_t at, int next, int closing) {
  // libfyaml 0.7.12 refuses a flow mapping used as a key once its comments
  // are written back on lines of their own ("{? {k:\n  # c\n  }: v}"): a
  // comment directly inside a flow mapping that is, or is inside, a key is
  // refused here.
  const int flow = flows_.empty() ? -1 : flows_.back();
  if (flow >= 0 && !refused_ && open_.back().node.kind == Kind::kMapping && open_.back().index == flow) {
    for (int n = flow; n >= 0; n = info_[n].parent) {
      if (info_[n].role != Role::kKey) continue;
      refused_ = ErrorAt(at, "a comment inside a flow mapping used as a mapping key is not supported");
      break;
    }
  }
  const size_t end = EndOfLine(at);
  size_t trimmed = end;
  while (trimmed > at && IsBlank(text_[trimmed - 1])) --trimmed;

  Comment c;
  c.text.assign(text_.substr(at, trimmed - at));
  c.offset = at;
  c.end = end;
  c.line = LineOf(at);
  c.column = ColumnOf(at, c.line);
  c.doc = int(roots_.size()) - (in_document_ ? 1 : 0);
  c.closing = closing;
  c.closing_on_line = closing >= 0 && LineOf(closing_end_) == c.line;
  c.flow = flows_.empty() ? -1 : flows_.back();
  // Only blanks (and byte order marks, which the scanner skips) before it on
  // its line: a comment line of its own.
  size_t back = at;
  const size_t line_start = line_starts_[c.line];
  while (back > line_start) {
    if (IsBlank(text_[back - 1])) {
      --back;
    } else if (back - line_start >= 3 && text_.substr(back - 3, 3) == "\xEF\xBB\xBF") {
      back -= 3;
    } else {
      break;
    }
  }
  c.trailing = back > line_start;
  // A line of blanks that belongs to a block scalar's text is not a gap.
  c.blank_before = LineIsBlank(c.line - 1) && (closing_ < 0 || LineOf(closing_end_) < c.line - 1);
  c.before_content = !in_document_ || !document_has_node_;
  c.next = next;
  c.in_header = next >= 0;
  comments_.push_back(std::move(c));
  if (next < 0) pending_.push_back(comments_.size() - 1);
  return end;
}

// Finds the indicator ("-" of a sequence item, "?" of an explicit key) of the
// node that starts at `node_start`, looking back over blanks and the comments
// since the previous node, and marks the comments after it: they lie inside
// the entry. Returns its position, or npos.
size_t Builder::FindIndicator(size_t node_start, char indicator, size_t bound) {
  // Only the gap since the previous event is looked at (`bound`: the scanner
  // has not moved the cursor past it yet).
  bound = std::min(bound, node_start);
  size_t at = node_start;
  size_t c = pending_.size();
  while (at > bound) {
    const char ch = text_[at - 1];
    // A comment's end is its line's end, past any blanks after its text.
    if (c > 0 && comments_[pending_[c - 1]].end == at) {
      at = comments_[pending_[--c]].offset;
    } else if (IsBlank(ch) || ch == '\n' || ch == '\r') {
      --at;
    } else {
      break;
    }
  }
  if (at == 0 || at - 1 < bound || text_[at - 1] != indicator) return std::string_view::npos;
  for (size_t p : pending_) {
    if (comments_[p].offset >= at) comments_[p].after_indicator = true;
  }
  return at - 1;
}

void Builder::ScanGap(size_t from, size_t to) {
  to = std::min(to, text_.size());
  for (size_t i = from; i < to;) {
    const char c = text_[i];
    if (c == '#') {
      i = AddComment(i, -1, closing_);
    } else if (c == '%' && line_starts_[LineOf(i)] == i) {
      i = EndOfLine(i);  // a directive; its arguments may hold "#"
    } else {
      ++i;
    }
  }
}

// Properties ("&anchor", "!tag") and the comments around them, from `from` up
// to the node's content or `limit`. Returns where the content starts.
size_t Builder::ScanProperties(size_t from, size_t limit, int node, size_t& header_end) {
  const auto ends_token = [&](size_t i) {
    const char c = text_[i];
    return IsBlank(c) || BreakLength(text_, i) || c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
  };
  size_t i = from;
  limit = std::min(limit, text_.size());
  while (i < limit) {
    const char c = text_[i];
    if (IsBlank(c)) {
      ++i;
    } else if (const size_t n = BreakLength(text_, i)) {
      i += n;
    } else if (c == '#') {
      if (header_end > from) {
        closing_ = node;
        closing_end_ = header_end;
      }
      i = AddComment(i, node, closing_);
    } else if (c == '&' || (c == '!' && !(i + 1 < limit && text_[i + 1] == '<'))) {
      ++i;
      while (i < limit && !ends_token(i)) ++i;
      header_end = i;
    } else if (c == '!') {
      while (i < limit && text_[i] != '>') ++i;
      i = std::min(limit, i + 1);
      header_end = i;
    } else {
      break;
    }
  }
  return i;
}

// The header line of a block scalar: "|" or ">", indicators, then perhaps a
// comment, which is the scalar's line comment.
// Returns whether the scalar keeps its trailing empty lines ("+").
bool Builder::ScanBlockHeader(size_t from, size_t limit, int node) {
  limit = std::min(limit, text_.size());
  size_t i = from;
  bool keep = false;
  if (i < limit && (text_[i] == '|' || text_[i] == '>')) ++i;
  while (i < limit && (text_[i] == '+' || text_[i] == '-' || (text_[i] >= '0' && text_[i] <= '9'))) {
    keep = keep || text_[i] == '+';
    ++i;
  }
  while (i < limit && IsBlank(text_[i])) ++i;
  if (i < limit && text_[i] == '#') {
    closing_ = node;
    closing_end_ = i;
    AddComment(i, node, node);
  }
  return keep;
}

// --- Attaching comments ---------------------------------------------------

// The column that an entry's comments line up with: a key's own column, or
// the dash of a sequence item.
int Builder::EntryColumn(int entry) const {
  const NodeInfo& info = info_[entry];
  if (info.role == Role::kItem && info.parent >= 0 && info_[info.parent].dash_column >= 0) {
    return info_[info.parent].dash_column;
  }
  if (info.indicator_column >= 0) return info.indicator_column;
  return info.column;
}

// The innermost entry (key or item) holding `node` whose column is at most
// `column`; the outermost entry when none is; -1 when there is no entry.
int Builder::EntryFor(int node, int column) const {
  int outermost = -1;
  for (int at = node; at >= 0; at = info_[at].parent) {
    const NodeInfo& info = info_[at];
    if (info.in_flow) continue;
    int entry = -1;
    if (info.role == Role::kKey || info.role == Role::kItem) entry = at;
    if (info.role == Role::kValue) entry = info.key;
    if (info.role == Role::kRoot) break;
    if (entry < 0) continue;
    if (EntryColumn(entry) <= column) return entry;
    outermost = entry;
  }
  return outermost;
}

// The first node written at a node's place: a block collection's first entry,
// repeatedly.
int Builder::InnermostFirst(int node) const {
  int at = node;
  while (size_t(at) + 1 < info_.size() && info_[at + 1].parent == at && !info_[at].flow) ++at;
  return at;
}

int Builder::RootEntryColumn(int root) const {
  if (root < 0) return 0;
  if (info_[root].dash_column >= 0) return info_[root].dash_column;
  if (size_t(root) + 1 < info_.size() && info_[root + 1].parent == root && !info_[root].flow) {
    return info_[root + 1].column;
  }
  return info_[root].column;
}

void Builder::AttachComments() {
  if (comments_.empty()) return;
  // Pointers to every node in pre-order, which is the order they were made in.
  std::vector<Node*> nodes;
  nodes.reserve(info_.size());
  std::vector<Node*> stack;
  for (Node& doc : documents_) {
    for (auto it = doc.content.rbegin(); it != doc.content.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      nodes.push_back(n);
      for (auto it = n->content.rbegin(); it != n->content.rend(); ++it) stack.push_back(&*it);
    }
  }
  if (nodes.size() != info_.size()) return;  // cannot happen: every node was attached

  // A comment is directly above its next node when it and the comment lines
  // after it run without a gap down to the node's line.
  std::vector<bool> adjacent(comments_.size(), false);
  for (size_t i = comments_.size(); i-- > 0;) {
    const Comment& c = comments_[i];
    if (c.trailing || c.flow >= 0 || c.next < 0) continue;
    // The node's first line: where its "-" or "?" stands, if it has one.
    const NodeInfo& next = info_[c.next];
    int expect = next.indicator_line >= 0 ? next.indicator_line : next.start_line;
    if (i + 1 < comments_.size()) {
      const Comment& d = comments_[i + 1];
      // A comment inside the node's properties comes after the node starts.
      if (!d.trailing && d.flow < 0 && d.next == c.next && d.doc == c.doc && !d.in_header) {
        expect = adjacent[i + 1] ? d.line : -2;
      }
    }
    adjacent[i] = c.line + 1 == expect;
  }

  // Blank lines survive between the parts of a foot or document comment; a
  // head comment stands directly above its node, so its parts are joined.
  const auto add = [](std::string& field, const Comment& c) {
    if (!field.empty()) field += c.blank_before ? "\n\n" : "\n";
    field += c.text;
  };
  const auto add_head = [](std::string& field, const Comment& c) {
    if (!field.empty()) field += '\n';
    field += c.text;
  };
  std::vector<bool> in_foot(documents_.size(), false);
  for (size_t i = 0; i < comments_.size(); ++i) {
    Comment& c = comments_[i];
    int doc = std::min(c.doc, int(documents_.size()) - 1);
    if (c.doc != doc) c.next = -1;  // after the last document
    Node& d = documents_[doc];
    const int root = roots_[doc];

    if (c.trailing) {
      if (c.closing >= 0 && c.closing_on_line) {
        add(nodes[c.closing]->line_comment, c);
      } else if (c.before_content) {
        add(d.head_comment, c);
      } else if (c.next >= 0) {
        add(nodes[c.next]->line_comment, c);
      } else if (c.flow_tail >= 0) {
        add(nodes[c.flow_tail]->foot_comment, c);
      } else {
        add(d.foot_comment, c);
      }
      continue;
    }
    // An empty scalar has no line of its own to stand under.
    const int next = c.next >= 0 && info_[c.next].empty ? -1 : c.next;
    if (c.flow >= 0) {
      if (next >= 0) {
        add_head(nodes[next]->head_comment, c);
      } else if (c.flow_tail >= 0) {
        add(nodes[c.flow_tail]->foot_comment, c);
      } else if (c.closing >= 0) {
        add(nodes[c.closing]->foot_comment, c);
      } else {
        add(d.foot_comment, c);
      }
      continue;
    }
    // Between a key's ":" and its value; for an explicit key the ":" has a
    // line of its own, and only what follows it counts.
    const bool after_colon = next >= 0 && info_[next].role == Role::kValue &&
                             (info_[info_[next].key].indicator_column < 0 || c.after_indicator);
    if (next >= 0 && (c.in_header || c.after_indicator || after_colon)) {
      add_head(nodes[InnermostFirst(next)]->head_comment, c);
    } else if (next >= 0 && adjacent[i] && (c.closing < 0 || c.column <= EntryColumn(next))) {
      add_head(nodes[InnermostFirst(next)]->head_comment, c);
    } else if (c.closing < 0 || root < 0) {
      add(d.head_comment, c);
    } else if (c.next < 0 && (in_foot[doc] || c.blank_before) && c.column <= RootEntryColumn(root)) {
      in_foot[doc] = true;
      add(d.foot_comment, c);
    } else if (const int entry = EntryFor(c.closing, c.column); entry >= 0) {
      add(nodes[entry]->foot_comment, c);
    } else {
      add(d.foot_comment, c);
    }
  }
}

}  // namespace

errors::Result<std::vector<Node>> Parse(std::string_view text) {
  if (text.size() > kMaxInputBytes) {
    return errors::New("yaml: input of " + std::to_string(text.size()) + " bytes is larger than the limit of " +
                       std::to_string(kMaxInputBytes) + " bytes");
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return Builder(text).Run();
}

}  // namespace dral::yaml
