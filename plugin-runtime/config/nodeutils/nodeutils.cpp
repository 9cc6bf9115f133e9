/*
 * Reaches a value in a YAML tree by a list of mapping keys and can add the keys that are missing.
 * FindNode applies its options to a local CfgNode, then goes down one key at a time through
 * getNode and GetNodeIndex. Both rely on a mapping's content being one flat list of key, value,
 * key, value. A missing step is built as such a pair by CreateNode and appended to the mapping
 * reached so far.
 */
#include "plugin-runtime/config/nodeutils/nodeutils.h"

namespace dral::config::nodeutils {

Option WithForceCreate() {
  return [](CfgNode& node) { node.ForceCreate = true; };
}

Option WithKeys(std::vector<Key> keys) {
  // The call copies the captured keys instead of moving them out, so the same option can be
  // applied more than once.
  return [keys = std::move(keys)](CfgNode& node) { node.Keys = keys; };
}

namespace {

yaml::Node PlainNode(yaml::Kind kind, std::string_view value, std::string_view tag) {
  yaml::Node node;
  node.kind = kind;
  node.value = std::string(value);
  node.tag = std::string(tag);
  return node;
}

// A key node and its value node, in the order a mapping's content holds them.
std::vector<yaml::Node> KeyValue(yaml::Node key, yaml::Node value) {
  std::vector<yaml::Node> pair;
  pair.reserve(2);
  pair.push_back(std::move(key));
  pair.push_back(std::move(value));
  return pair;
}

}  // namespace

std::vector<yaml::Node> CreateSequenceNode(std::string_view name) {
  return KeyValue(PlainNode(yaml::Kind::kScalar, name, ""), PlainNode(yaml::Kind::kSequence, "", ""));
}

std::vector<yaml::Node> CreateScalarNode(std::string_view name, std::string_view value) {
  // The string tag on the value makes a text such as true, set later by the caller, come out
  // quoted as a string and not as a boolean.
  return KeyValue(PlainNode(yaml::Kind::kScalar, name, yaml::kStrTag),
                  PlainNode(yaml::Kind::kScalar, value, yaml::kStrTag));
}

std::vector<yaml::Node> CreateMappingNode(std::string_view name) {
  return KeyValue(PlainNode(yaml::Kind::kScalar, name, ""), PlainNode(yaml::Kind::kMapping, "", ""));
}

std::vector<yaml::Node> CreateNode(std::string_view name, std::string_view value, yaml::Kind kind) {
  switch (kind) {
    case yaml::Kind::kSequence:
      return CreateSequenceNode(name);
    case yaml::Kind::kMapping:
      return CreateMappingNode(name);
    case yaml::Kind::kScalar:
      return CreateScalarNode(name, value);
    default:
      // With an empty list FindNode appends nothing, and its second lookup then ends the walk with
      // nullptr.
      return {};
  }
}

int GetNodeIndex(const std::vector<yaml::Node>& nodes, std::string_view name) {
  for (size_t i = 0; i < nodes.size(); i += 2) {
    if (nodes[i].value == name) return static_cast<int>(i + 1);
  }
  return -1;
}

yaml::Node* getNode(yaml::Node& node, std::string_view name) {
  if (node.content.empty()) return nullptr;
  const int index = GetNodeIndex(node.content, name);
  // For the content a, 1, tail the key tail gives index 3, which equals the size, so there is no
  // value to point at.
  if (index < 0 || static_cast<size_t>(index) >= node.content.size()) return nullptr;
  return &node.content[static_cast<size_t>(index)];
}

yaml::Node* FindNode(yaml::Node& start, const std::vector<Option>& options) {
  CfgNode path;
  for (const Option& option : options) option(path);

  yaml::Node* current = &start;
  for (const Key& key : path.Keys) {
    if (path.ForceCreate && current->kind == yaml::Kind::kScalar && current->IsNull()) {
      // `cli:` with nothing after it: an empty section.
      current->kind = yaml::Kind::kMapping;
      // The node was a null scalar until here, so its tag and text have to change together with
      // its kind.
      current->tag = std::string(yaml::kMapTag);
      current->value.clear();
    }
    // Walking into a scalar, sequence or alias would put the key where a
    // writer drops it or where it corrupts a list.
    if (current->kind != yaml::Kind::kMapping) return nullptr;
    yaml::Node* next = getNode(*current, key.Name);
    if (next == nullptr) {
      if (!path.ForceCreate) return nullptr;
      // A key left without a value by a broken tree would shift every pair.
      if (current->content.size() % 2 != 0) return nullptr;
      for (yaml::Node& created : CreateNode(key.Name, key.Value, key.Type)) {
        current->content.push_back(std::move(created));
      }
      // Looked up again because the appended nodes were moved into the content, and only a pointer
      // into the tree is of use to the caller.
      next = getNode(*current, key.Name);
      if (next == nullptr) return nullptr;
    }
    next->style = yaml::Style::kNone;
    current = next;
  }
  return current;
}

}  // namespace dral::config::nodeutils
