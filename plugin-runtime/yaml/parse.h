// yaml/parse: YAML text into node trees, comments included.
//
//   auto documents = yaml::Parse(text);
//   if (!documents) return errors::Wrap(documents.error(), "failed to read");
//   if (documents->empty()) ...                 // no document at all
//   const yaml::Node& root = (*documents)[0].content[0];
//
// Every document of the stream is returned, in order (the caller decides what
// to do with more than one). Text without any document yields none, except
// that a text holding only comments yields one document without content that
// carries them, so that they can be written back.
//
// Untrusted input is safe: nesting deeper than `kMaxDepth`, more than
// `kMaxNodes` nodes or more than `kMaxInputBytes` of text fail with an error;
// aliases stay alias nodes and are never expanded here.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/yaml/node.h"

namespace dral::yaml {

inline constexpr int kMaxDepth = 1000;
inline constexpr size_t kMaxInputBytes = size_t{32} << 20;
// A configuration spends 10 to 20 bytes of text on a node (a context of
// about 270 bytes holds about 20): one node per 8 bytes lets a file of
// contexts up to the byte limit read, and bounds the tree of any text.
inline constexpr size_t kMaxNodes = kMaxInputBytes / 8;

// Syntax errors read "yaml: line L, column C: <problem>".
errors::Result<std::vector<Node>> Parse(std::string_view text);

}  // namespace dral::yaml
