// yaml/emit: node trees into YAML text, in one fixed layout.
//
//   auto text = yaml::Emit(document);             // errors::Result<std::string>
//   if (!text) return errors::Wrap(text.error(), "failed to marshal");
//
// The layout: block collections unless a node carries the flow style; four
// spaces per mapping level; a block sequence under a key indented four spaces,
// each item "- " and a mapping in an item continuing two columns after the
// dash; no line wrapping; "\n" line breaks, also after the last line; UTF-8 as
// is; no document markers (except "---" between the documents of `EmitAll`).
// Scalars keep their quoting style when it can hold their text; otherwise a
// scalar is written plain when it reads back as the same text (and, for a
// !!str scalar, as a string), and in double quotes when not. Comments are
// written back at their places.
#pragma once

#include <string>
#include <vector>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/yaml/node.h"

namespace yaml {

// One document; a node of another kind is written as a document's root.
errors::Result<std::string> Emit(const Node& node);

// A stream of documents, "---" before each one after the first.
errors::Result<std::string> EmitAll(const std::vector<Node>& documents);

}  // namespace yaml
