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
//
// Scalars keep their quoting style when it can hold their text, that is,
// when the text reads back unchanged; a block or single-quoted style that
// cannot is written double-quoted (a single-quoted text keeps LS and PS,
// unless blanks stand next to them, "---" or "..." follows them, or the
// scalar is a key). A scalar without a quoting style is written plain when it
// reads back as the same text and, for a string (tag !!str), as a string;
// otherwise in double quotes, with escapes for what YAML cannot carry as is.
// Strings made in code (no source position) are also quoted when older
// readers would take them for booleans or numbers (yes, no, on, off, 1:20) or
// when they hold a tab; a plain scalar read from a file stays plain with its
// tabs. A scalar of another type whose text was changed in code keeps its new
// text.
//
// Comments are written back where the parser finds them again: heads above
// their node, line comments at the end of its line, feet below its block,
// followed by a blank line. A flow collection that holds comments keeps its
// flow layout: the line breaks after a line comment, head and foot comments
// stand on lines of their own, and the collection goes on at the indentation
// of a nested block.
//
// A tree that cannot be written fails: text that is not UTF-8, an anchor or
// alias name that is empty or holds a blank, a line break, a character YAML
// cannot carry or a flow indicator (",[]{}"), comment text with control
// characters, a document node below the root, or nesting deeper than the
// parser accepts.
#pragma once

#include <string>
#include <vector>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/yaml/node.h"

namespace dral::yaml {

// One document; a node of another kind is written as a document's root.
errors::Result<std::string> Emit(const Node& node);

// A stream of documents, "---" before each one after the first.
errors::Result<std::string> EmitAll(const std::vector<Node>& documents);

}  // namespace dral::yaml
