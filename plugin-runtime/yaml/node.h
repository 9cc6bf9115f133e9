// yaml/node: the YAML node tree that the parser builds and the emitter writes.
//
// A tree keeps everything a round trip needs: kinds, quoting and layout styles,
// tags, anchors, aliases, comments and key order. Nodes are values: children
// live inside their parent, a copy is a deep copy, and moving a subtree from
// one tree to another is cheap (`std::move`).
//
//   yaml::Node doc = yaml::NewDocument(yaml::NewMapping());
//   yaml::Node& root = doc.content[0];
//   root.content.push_back(yaml::NewScalar("ceipOptIn"));
//   root.content.push_back(yaml::NewScalar("true"));   // tag !!str: written "true"
//   root.content[0].head_comment = "# the user's choice";
//   if (yaml::Has(root.style, yaml::Style::kFlow)) ...
//
// Content by kind:
//   Document  the one root node (none for a stream that held only comments);
//   Mapping   keys and values alternating: key at even positions, its value
//             right after it;
//   Sequence  the items in order;
//   Scalar    none; the text is in `value`;
//   Alias     none; `value` names the anchor it refers to (the alias is never
//             expanded in the tree; see record.h for how decoding follows it).
//
// Comments are kept as text, one or more lines joined by "\n", each line
// starting with "#" as in the source (an empty line inside is a blank line):
//   head  the comment lines directly above the node (for a mapping entry:
//         above its key, stored on the key);
//   line  the comment after the node on the same line;
//   foot  comments after the node's block at its indentation, up to a blank
//         line or a dedent (for a mapping entry: stored on the key).
// A document's head comment is the file's leading comment block that a blank
// line separates from the content; its foot comment is the trailing block after
// a blank line at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dral::yaml {

enum class Kind : uint8_t { kDocument = 1, kSequence, kMapping, kScalar, kAlias };

// Style flags; none set means a plain scalar or a block collection.
enum class Style : uint8_t {
  kNone = 0,
  kTagged = 1 << 0,  // the tag is written explicitly
  kDoubleQuoted = 1 << 1,
  kSingleQuoted = 1 << 2,
  kLiteral = 1 << 3,  // block scalar "|"
  kFolded = 1 << 4,   // block scalar ">"
  kFlow = 1 << 5,     // [a, b] / {a: b}
};
constexpr Style operator|(Style a, Style b) { return Style(uint8_t(a) | uint8_t(b)); }
constexpr Style operator&(Style a, Style b) { return Style(uint8_t(a) & uint8_t(b)); }
constexpr Style operator~(Style a) { return Style(~uint8_t(a)); }
constexpr Style& operator|=(Style& a, Style b) { return a = a | b; }
constexpr Style& operator&=(Style& a, Style b) { return a = a & b; }
constexpr bool Has(Style set, Style flag) { return (set & flag) != Style::kNone; }

// The short forms of the standard tags. The parser gives every node a tag:
// the explicit one, or the one its text resolves to ("!!str" for quoted and
// block scalars). Tags outside the standard set keep their own text ("!local")
// or full form ("tag:example.com,2024:thing").
inline constexpr std::string_view kStrTag = "!!str";
inline constexpr std::string_view kNullTag = "!!null";
inline constexpr std::string_view kBoolTag = "!!bool";
inline constexpr std::string_view kIntTag = "!!int";
inline constexpr std::string_view kFloatTag = "!!float";
inline constexpr std::string_view kTimestampTag = "!!timestamp";
inline constexpr std::string_view kBinaryTag = "!!binary";
inline constexpr std::string_view kMergeTag = "!!merge";
inline constexpr std::string_view kMapTag = "!!map";
inline constexpr std::string_view kSeqTag = "!!seq";

class Node {
 public:
  Kind kind = Kind::kScalar;
  Style style = Style::kNone;
  std::string tag;
  std::string value;
  std::string anchor;  // "&name" defined on this node, without the "&"
  std::vector<Node> content;
  std::string head_comment;
  std::string line_comment;
  std::string foot_comment;
  int line = 0;    // 1-based position where the node was read;
  int column = 0;  // 0 for nodes built in code (not written)

  Node() = default;
  Node(const Node& other);
  Node(Node&& other) noexcept = default;
  Node& operator=(const Node& other);
  Node& operator=(Node&& other) noexcept = default;
  // Deep trees are torn down without recursion.
  ~Node();

  bool IsNull() const;  // a scalar tagged !!null (or plain and empty)
};

// A scalar with the given text and tag (a string unless said otherwise).
Node NewScalar(std::string value, std::string_view tag = kStrTag);
Node NewMapping();   // empty block mapping, tag !!map
Node NewSequence();  // empty block sequence, tag !!seq
Node NewDocument(Node root);

}  // namespace dral::yaml
