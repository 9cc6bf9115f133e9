#include "plugin-runtime/yaml/node.h"

#include <utility>

namespace dral::yaml {
namespace {

// Every field but the children.
void CopyShallow(const Node& from, Node& to) {
  to.kind = from.kind;
  to.style = from.style;
  to.tag = from.tag;
  to.value = from.value;
  to.anchor = from.anchor;
  to.head_comment = from.head_comment;
  to.line_comment = from.line_comment;
  to.foot_comment = from.foot_comment;
  to.line = from.line;
  to.column = from.column;
}

}  // namespace

// Copying walks the tree with an explicit stack: a parent's content is built
// completely before pointers to its elements are taken, so they stay valid.
Node::Node(const Node& other) {
  CopyShallow(other, *this);
  std::vector<std::pair<const Node*, Node*>> pending{{&other, this}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    to->content.resize(from->content.size());
    for (size_t i = 0; i < from->content.size(); ++i) {
      CopyShallow(from->content[i], to->content[i]);
      if (!from->content[i].content.empty()) pending.emplace_back(&from->content[i], &to->content[i]);
    }
  }
}

Node& Node::operator=(const Node& other) {
  if (this != &other) {
    Node copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Detaches each level's children before the level is destroyed, so every
// destructor that runs here meets empty content and returns at once.
Node::~Node() {
  if (content.empty()) return;
  std::vector<std::vector<Node>> pending;
  pending.push_back(std::move(content));
  while (!pending.empty()) {
    std::vector<Node> level = std::move(pending.back());
    pending.pop_back();
    for (Node& child : level) {
      if (!child.content.empty()) pending.push_back(std::move(child.content));
    }
  }
}

bool Node::IsNull() const {
  if (kind != Kind::kScalar) return false;
  if (tag == kNullTag) return true;
  return tag.empty() && value.empty() && style == Style::kNone;
}

Node NewScalar(std::string value, std::string_view tag) {
  Node node;
  node.kind = Kind::kScalar;
  node.tag = std::string(tag);
  node.value = std::move(value);
  return node;
}

Node NewMapping() {
  Node node;
  node.kind = Kind::kMapping;
  node.tag = std::string(kMapTag);
  return node;
}

Node NewSequence() {
  Node node;
  node.kind = Kind::kSequence;
  node.tag = std::string(kSeqTag);
  return node;
}

Node NewDocument(Node root) {
  Node node;
  node.kind = Kind::kDocument;
  node.content.push_back(std::move(root));
  return node;
}

}  // namespace dral::yaml
