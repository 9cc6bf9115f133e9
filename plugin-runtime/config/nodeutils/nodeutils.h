// nodeutils: find, or create, a path of mapping keys in a YAML node tree.
//
// Used by the configuration store to reach one value (such as cli.ceipOptIn)
// while leaving the rest of the tree (other keys, comments, order, quoting)
// as it was read.
//
//   yaml::Node* optIn = nodeutils::FindNode(root, {
//       nodeutils::WithForceCreate(),
//       nodeutils::WithKeys({{"cli", "", yaml::Kind::kMapping}, {"ceipOptIn", "", yaml::Kind::kScalar}}),
//   });
//   if (optIn != nullptr) optIn->value = "true";
//
// A pointer returned here points into the tree and stays valid until the tree
// is changed again.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/yaml/node.h"

namespace dral::config::nodeutils {

// One step of a path.
struct Key {
  std::string Name;                       // mapping key to find, or to create
  std::string Value;                      // initial text when a scalar is created for this step
  yaml::Kind Type = yaml::Kind::kScalar;  // kind of value node to create
};

// Description of a path.
struct CfgNode {
  bool ForceCreate = false;  // create missing steps
  std::vector<Key> Keys;
};

// An option fills in part of a CfgNode.
using Option = std::function<void(CfgNode&)>;
Option WithForceCreate();
Option WithKeys(std::vector<Key> keys);

// The key and value nodes for the kind, or an empty list for a kind that is
// not sequence, mapping or scalar. No style flags are set.
std::vector<yaml::Node> CreateNode(std::string_view name, std::string_view value, yaml::Kind kind);
// Untagged key, untagged empty sequence.
std::vector<yaml::Node> CreateSequenceNode(std::string_view name);
// Key and value both tagged !!str.
std::vector<yaml::Node> CreateScalarNode(std::string_view name, std::string_view value);
// Untagged key, untagged empty mapping.
std::vector<yaml::Node> CreateMappingNode(std::string_view name);

// Walks the keys from `start` (a mapping). A missing step ends the walk with
// nullptr, or with ForceCreate is appended to the end of its mapping. Every
// node found or created on the way loses its style flags (block layout, no
// forced quoting). A node on the way that is not a mapping ends the walk with
// nullptr; with ForceCreate a null one (`key:` with no value) first becomes an
// empty mapping, since null and empty mean the same to a reader.
yaml::Node* FindNode(yaml::Node& start, const std::vector<Option>& options);

// Position of the value that follows the first key (even positions only)
// whose text equals `name` byte for byte; -1 when there is none. The position
// may be past the end when the last key has no value.
int GetNodeIndex(const std::vector<yaml::Node>& nodes, std::string_view name);

// The value of key `name` in the mapping, or nullptr.
yaml::Node* getNode(yaml::Node& node, std::string_view name);

}  // namespace dral::config::nodeutils
