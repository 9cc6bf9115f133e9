// yaml/record: C++ records from node trees and back, by key name.
//
// A record type lists its keys once, in a function `YamlFields` declared in
// the record's own namespace (found by argument-dependent lookup, so the
// record itself stays a plain struct):
//
//   namespace app {
//   struct Telemetry { std::string Source; };
//   struct Cli {
//     std::string OptIn;
//     std::optional<Telemetry> Telemetry_;
//   };
//   constexpr auto YamlFields(const Telemetry*) { return dral::yaml::Fields(dral::yaml::Field("source",
//   &Telemetry::Source)); } constexpr auto YamlFields(const Cli*) {
//     return dral::yaml::Fields(dral::yaml::Field("ceipOptIn", &Cli::OptIn), dral::yaml::Field("telemetry",
//     &Cli::Telemetry_));
//   }
//   }  // namespace app
//
//   app::Cli cli;
//   if (auto ok = dral::yaml::Decode(document, &cli); !ok) ...   // "yaml: line 2, column 5: telemetry: expected a
//   mapping, found a sequence" auto doc = dral::yaml::Encode(cli);                           // Result<Node>: a
//   document, empty fields left out
//
// Field types: std::string, bool, integers, floating point, records, yaml::Node
// (any value, copied as it is), std::optional / std::shared_ptr /
// std::unique_ptr of those, std::vector of those and std::map with string keys.
// Another type takes part by declaring, next to it,
//   errors::Status YamlDecode(const yaml::Node& scalar_or_collection, T* out);
//   yaml::Node YamlEncode(const T& value);
//   bool YamlIsEmpty(const T& value);
// and one field can use its own codec: yaml::Field<MyCodec>("key", &R::m), where
// MyCodec has static Decode, Encode and IsEmpty of the same shapes.
//
// Decoding:
//   - keys are matched exactly; keys that no field names are ignored; when a
//     key appears twice the first one counts (as for lookups in the node tree);
//   - a scalar of any type fills a string with its text; null gives the empty
//     text, an absent optional, an empty list or map, and leaves a record as it
//     was;
//   - a mapping or sequence where a scalar belongs (or the reverse) fails with
//     the position and the key path; error messages never quote a value;
//   - aliases are followed, within a budget (ten times the document's nodes,
//     plus room for ordinary use), so that a few bytes of aliases cannot
//     expand into an unbounded amount of work; yaml::Node fields take the
//     subtree as it is, aliases inside it unexpanded;
//   - decoding recurses along the record types, so a record that holds
//     itself recurses no deeper than the document (the parser's kMaxDepth).
// Encoding leaves out every empty field: empty texts, lists and maps, false,
// zero, absent optionals, and records whose fields are all empty. A present
// optional is written even when it is empty. Map keys are written in natural
// order (`NaturalLess`).
#pragma once

#include <string_view>
#include <tuple>

#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/yaml/node.h"

namespace dral::yaml {

// The codec a field uses unless told otherwise: by the field's type.
struct DefaultCodec {};

template <typename Record, typename Member, typename FieldCodec>
struct FieldSpec {
  using Codec = FieldCodec;
  std::string_view key;
  Member Record::*member;
};

template <typename Codec = DefaultCodec, typename Record, typename Member>
constexpr FieldSpec<Record, Member, Codec> Field(std::string_view key, Member Record::*member) {
  return {key, member};
}

template <typename... FieldDefs>
constexpr std::tuple<FieldDefs...> Fields(FieldDefs... fields) {
  return {fields...};
}

// `node` is a document (its root is decoded; a document without root changes
// nothing) or any node of a tree. Aliases must refer to anchors inside `node`.
template <typename T>
errors::Status Decode(const Node& node, T* out);

// A document whose root holds the value.
template <typename T>
errors::Result<Node> Encode(const T& value);

// Character by character, except that runs of digits compare by their
// numeric value: "item2" < "item10".
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace dral::yaml

#include "plugin-runtime/yaml/internal/record_impl.h"
