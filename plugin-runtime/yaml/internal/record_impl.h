// The templates behind yaml/record.h. Everything that does not depend on the
// record types lives in record.cpp.
#pragma once

#include <algorithm>
#include <concepts>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugin-runtime/base/bool_words.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/yaml/node.h"

namespace dral::yaml {

namespace internal {

// State of one Decode call: alias targets, the work budget and the first
// failure with its position and key path.
class Decoder {
 public:
  // Decode builds one decoder per call on the unwrapped root, and every nested DecodeValue shares
  // it by reference, so budget and failure state span the whole tree.
  explicit Decoder(const Node& top);

  // The node itself, or an alias's target. Null (and a failure recorded) when
  // an alias is unknown or the budget is spent.
  const Node* Resolve(const Node& node);
  // Counts `nodes` of work; false (and a failure recorded) past the budget.
  bool Spend(size_t nodes);

  // The templates use Mismatch when a node has the wrong kind, and Fail when the kind is right but
  // the content is not.
  errors::Status Mismatch(const Node& node, std::string_view expected);
  errors::Status Fail(const Node& node, std::string problem);
  // Adds a step to the key path of the failure being passed up.
  errors::Status Within(errors::Status status, std::string_view key);
  // Callers add their step while the failure travels up. For a bad port in the third item of
  // servers, DecodeRecord adds "port", the vector branch adds index 2, then the outer record adds
  // "servers".
  errors::Status WithinItem(errors::Status status, size_t index);
  // The failure as the caller sees it.
  errors::Error Message() const;

 private:
  // Keyed by node address, so the tree given to Decode must stay in place and unchanged while the
  // decoder lives.
  std::unordered_map<const Node*, const Node*> aliases_;
  // Needed because aliases let a small text stand for a large tree. Ten aliases to one list of ten
  // integers, read into nested vectors, cost 1 + 10 + 100 = 111 units, though the ten integers
  // appear only once in the text.
  size_t budget_ = 0;
  int line_ = 0;
  int column_ = 0;
  std::string problem_;
  std::vector<std::string> path_;  // innermost step first
};

size_t CountNodes(const Node& node);
errors::Status ParseSigned(std::string_view text, long long* out);
errors::Status ParseUnsigned(std::string_view text, unsigned long long* out);
errors::Status ParseFloat(std::string_view text, double* out);
std::string FormatFloat(double value);
Node EncodeMapKey(std::string_view key);

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsPointer : std::false_type {};
template <typename T>
struct IsPointer<std::shared_ptr<T>> : std::true_type {};
// The deleter is left open, but DecodeValue builds the pointer from a plain new, so the deleter
// must accept such an object.
template <typename T, typename D>
struct IsPointer<std::unique_ptr<T, D>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
// Only std::map with std::string keys matches. Another map type needs its own codec functions, or
// it ends at the static_assert of DecodeValue and EncodeValue.
template <typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

// All three functions are required. If one is missing or returns another type, the concept is
// false and the type silently falls through to the built-in branches.
template <typename T>
concept HasCustomCodec = requires(const Node& n, T* out, const T& v) {
  { YamlDecode(n, out) } -> std::same_as<errors::Status>;
  { YamlEncode(v) } -> std::same_as<Node>;
  { YamlIsEmpty(v) } -> std::same_as<bool>;
};

// The pointer only selects the YamlFields overload. Callers in this header pass null, so an
// overload must not dereference it.
template <typename T>
concept IsRecord = requires(const T* p) {
  YamlFields(p);
};

template <typename Codec>
concept IsFieldCodec = !std::is_same_v<Codec, DefaultCodec>;

// Declared ahead of the field and record helpers because the two sides recurse into each other: a
// value may be a record, whose fields are values again.
template <typename T>
errors::Status DecodeValue(Decoder& d, const Node& in, T* out);
template <typename T>
errors::Result<Node> EncodeValue(const T& value);
template <typename T>
bool IsEmptyValue(const T& value);

template <typename FieldDef, typename Record>
errors::Status DecodeField(Decoder& d, const FieldDef& field, const Node& value, Record* out) {
  auto* member = &(out->*field.member);
  using Codec = typename FieldDef::Codec;
  // A field with its own codec bypasses DecodeValue, so the alias lookup, the budget charge and
  // the null handling are repeated here.
  if constexpr (IsFieldCodec<Codec>) {
    const Node* n = d.Resolve(value);
    // The empty text adds nothing of its own, since Resolve or Spend has already recorded the
    // reason.
    if (!n || !d.Spend(1)) return d.Fail(value, "");
    // Null resets the member here, so a field codec never has to deal with a null node.
    if (n->IsNull()) {
      *member = {};
      return {};
    }
    // The codec knows no position, so its message is recorded again together with the node it came
    // from.
    if (auto ok = Codec::Decode(*n, member); !ok) return d.Fail(*n, ok.error().message());
    return {};
  } else {
    return DecodeValue(d, value, member);
  }
}

// Walks the keys of the mapping rather than the fields. Keys that match no field are skipped
// without an error, and fields whose key is absent keep the value they had before the call.
template <typename Record, size_t... I>
errors::Status DecodeRecord(Decoder& d, const Node& mapping, Record* out, std::index_sequence<I...>) {
  const auto fields = YamlFields(static_cast<const Record*>(nullptr));
  // The extra element keeps the array from having size zero when a record lists no fields.
  bool seen[sizeof...(I) + 1] = {};
  for (size_t i = 0; i + 1 < mapping.content.size(); i += 2) {
    const Node* key = d.Resolve(mapping.content[i]);
    if (!key) return d.Fail(mapping.content[i], "");
    if (key->kind != Kind::kScalar) continue;  // a complex key names no field
    const Node& value = mapping.content[i + 1];
    errors::Status status;
    // If two fields share a key, its first occurrence fills the first field and its second
    // occurrence the other. A third finds no unfilled field and is ignored, and its value is not
    // decoded.
    bool matched = false;
    // The first field with this key that is not filled yet takes the value.
    ((!matched && !seen[I] && key->value == std::get<I>(fields).key
          ? (void)(matched = seen[I] = true, status = DecodeField(d, std::get<I>(fields), value, out))
          : (void)0),
     ...);
    if (!status) return d.Within(status, key->value);
  }
  return {};
}

template <typename FieldDef, typename Record>
bool IsEmptyField(const FieldDef& field, const Record& record) {
  using Codec = typename FieldDef::Codec;
  if constexpr (IsFieldCodec<Codec>) {
    return Codec::IsEmpty(record.*field.member);
  } else {
    return IsEmptyValue(record.*field.member);
  }
}

template <typename Record, size_t... I>
bool IsEmptyRecord(const Record& record, std::index_sequence<I...>) {
  const auto fields = YamlFields(static_cast<const Record*>(nullptr));
  // A fold over no fields yields true, so a record without fields counts as empty.
  return (IsEmptyField(std::get<I>(fields), record) && ...);
}

template <typename FieldDef, typename Record>
errors::Status EncodeField(const FieldDef& field, const Record& record, Node& map) {
  // Empty members get no key at all. Since decoding leaves absent fields alone, a 0 that was
  // dropped here reads back as whatever the target record already holds.
  if (IsEmptyField(field, record)) return {};
  using Codec = typename FieldDef::Codec;
  errors::Result<Node> node;
  if constexpr (IsFieldCodec<Codec>) {
    node = Codec::Encode(record.*field.member);
  } else {
    node = EncodeValue(record.*field.member);
  }
  // Checked before anything is appended, so the mapping never ends up with a key that lacks its
  // value.
  if (!node) return node.error();
  map.content.push_back(NewScalar(std::string(field.key)));
  map.content.push_back(std::move(*node));
  return {};
}

template <typename Record, size_t... I>
errors::Result<Node> EncodeRecord(const Record& record, std::index_sequence<I...>) {
  const auto fields = YamlFields(static_cast<const Record*>(nullptr));
  Node map = NewMapping();
  // The fold below assigns each field's result to this and stops at the first failure. Keys
  // therefore appear in the order in which YamlFields lists them.
  errors::Status status;
  (void)((status = EncodeField(std::get<I>(fields), record, map)) && ...);
  if (!status) return status.error();
  return map;
}

template <typename Record>
constexpr auto FieldIndices() {
  // The call sits inside decltype and is never run; only the size of the returned tuple matters.
  return std::make_index_sequence<std::tuple_size_v<decltype(YamlFields(static_cast<const Record*>(nullptr)))>>();
}

template <typename T>
errors::Status DecodeValue(Decoder& d, const Node& in, T* out) {
  const Node* resolved = d.Resolve(in);
  // Each visit costs one unit, also when the same alias target is visited again.
  if (!resolved || !d.Spend(1)) return d.Fail(in, "");
  const Node& n = *resolved;
  const bool null = n.IsNull();

  // Tested first, so a type's own codec functions win over the built-in handling. EncodeValue and
  // IsEmptyValue keep the same order, and the three must agree.
  if constexpr (HasCustomCodec<T>) {
    if (null) {
      *out = T{};
      return {};
    }
    if (auto ok = YamlDecode(n, out); !ok) return d.Fail(n, ok.error().message());
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (n.kind != Kind::kScalar) return d.Mismatch(n, "a scalar");
    if (null) {
      out->clear();
    } else {
      *out = n.value;
    }
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    // This branch has to stay ahead of the integer one, because std::is_integral_v is true for
    // bool as well.
    if (n.kind != Kind::kScalar) return d.Mismatch(n, "a boolean");
    if (null) {
      *out = false;
      return {};
    }
    const auto value = base::ParseBoolWord(n.value, base::BoolWords::kYaml);
    if (!value) return d.Fail(n, "expected a boolean, found a scalar that is not one");
    *out = *value;
    return {};
  } else if constexpr (std::is_integral_v<T>) {
    if (n.kind != Kind::kScalar) return d.Mismatch(n, "an integer");
    if (null) {
      *out = 0;
      return {};
    }
    if constexpr (std::is_signed_v<T>) {
      long long v = 0;
      if (auto ok = ParseSigned(n.value, &v); !ok) return d.Fail(n, ok.error().message());
      // Parsing is done in the widest type and the range checked before the cast. For an 8-bit
      // signed field, 300 parses but exceeds 127 and fails here instead of turning into 44.
      if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
          v > static_cast<long long>(std::numeric_limits<T>::max())) {
        return d.Fail(n, "the integer does not fit its field");
      }
      *out = static_cast<T>(v);
    } else {
      unsigned long long v = 0;
      if (auto ok = ParseUnsigned(n.value, &v); !ok) return d.Fail(n, ok.error().message());
      if (v > static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
        return d.Fail(n, "the integer does not fit its field");
      }
      *out = static_cast<T>(v);
    }
    return {};
  } else if constexpr (std::is_floating_point_v<T>) {
    if (n.kind != Kind::kScalar) return d.Mismatch(n, "a number");
    if (null) {
      *out = 0;
      return {};
    }
    double v = 0;
    if (auto ok = ParseFloat(n.value, &v); !ok) return d.Fail(n, ok.error().message());
    *out = static_cast<T>(v);
    return {};
  } else if constexpr (IsOptional<T>::value) {
    if (null) {
      out->reset();
      return {};
    }
    // The element is created in place first, so after a failure the optional holds a default or
    // partly filled value. The nested call resolves and charges the node again.
    out->emplace();
    return DecodeValue(d, n, &**out);
  } else if constexpr (IsPointer<T>::value) {
    if (null) {
      out->reset();
      return {};
    }
    using Element = typename T::element_type;
    // Decoded into a fresh object that replaces the old one only on success. After a failure the
    // caller's pointer still holds what it held before.
    T made(new Element());
    if (auto ok = DecodeValue(d, n, made.get()); !ok) return ok;
    *out = std::move(made);
    return {};
  } else if constexpr (IsVector<T>::value) {
    out->clear();
    if (null) return {};
    if (n.kind != Kind::kSequence) return d.Mismatch(n, "a sequence");
    // Sized once up front, so the element addresses passed below stay valid. std::vector<bool>
    // cannot be used here, as its elements have no address of their own.
    out->resize(n.content.size());
    for (size_t i = 0; i < n.content.size(); ++i) {
      if (auto ok = DecodeValue(d, n.content[i], &(*out)[i]); !ok) return d.WithinItem(ok, i);
    }
    return {};
  } else if constexpr (IsStringMap<T>::value) {
    out->clear();
    if (null) return {};
    if (n.kind != Kind::kMapping) return d.Mismatch(n, "a mapping");
    for (size_t i = 0; i + 1 < n.content.size(); i += 2) {
      const Node* key = d.Resolve(n.content[i]);
      if (!key) return d.Fail(n.content[i], "");
      if (key->kind != Kind::kScalar) return d.Mismatch(*key, "a scalar key");
      // A null key is stored under the empty string, so it counts as a duplicate of an explicit
      // empty key.
      const std::string name = key->IsNull() ? std::string() : key->value;
      // The skip comes before decoding, so a later duplicate is neither charged nor checked, even
      // if its value has the wrong type.
      if (out->contains(name)) continue;  // the first of two equal keys counts
      typename T::mapped_type value{};
      if (auto ok = DecodeValue(d, n.content[i + 1], &value); !ok) return d.Within(ok, name);
      out->emplace(name, std::move(value));
    }
    return {};
  } else if constexpr (std::is_same_v<T, Node>) {
    // Charged before the copy, because a whole subtree is duplicated at once and aliases could
    // repeat that many times.
    if (!d.Spend(CountNodes(n))) return d.Fail(n, "");
    *out = n;
    return {};
  } else if constexpr (IsRecord<T>) {
    // Unlike the other built-in types, a record is not reset by null: its fields keep their
    // current values, just as for absent keys.
    if (null) return {};
    if (n.kind != Kind::kMapping) return d.Mismatch(n, "a mapping");
    return DecodeRecord(d, n, out, FieldIndices<T>());
  } else {
    // The condition depends on T, so it fires only when an unsupported type is actually used.
    static_assert(sizeof(T) == 0, "yaml::Decode: no way to decode this type (see record.h)");
  }
}

template <typename T>
bool IsEmptyValue(const T& value) {
  if constexpr (HasCustomCodec<T>) {
    return YamlIsEmpty(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value.empty();
  } else if constexpr (std::is_arithmetic_v<T>) {
    // False and zero count as empty, so EncodeField leaves them out.
    return value == T{};
  } else if constexpr (IsOptional<T>::value || IsPointer<T>::value) {
    // Only the missing value is empty. An optional holding 0 is still written, which keeps "set to
    // 0" apart from "not set".
    return !value;
  } else if constexpr (IsVector<T>::value || IsStringMap<T>::value) {
    return value.empty();
  } else if constexpr (std::is_same_v<T, Node>) {
    // A null node that carries text, such as a spelled-out "null", is not empty and so is written.
    return value.IsNull() && value.value.empty();
  } else if constexpr (IsRecord<T>) {
    return IsEmptyRecord(value, FieldIndices<T>());
  } else {
    static_assert(sizeof(T) == 0, "yaml::Encode: no way to encode this type (see record.h)");
  }
}

template <typename T>
errors::Result<Node> EncodeValue(const T& value) {
  if constexpr (HasCustomCodec<T>) {
    return YamlEncode(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return NewScalar(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return NewScalar(value ? "true" : "false", kBoolTag);
  } else if constexpr (std::is_integral_v<T>) {
    // Narrow types are promoted to int by std::to_string, so a char holding 'A' is written as 65.
    return NewScalar(std::to_string(value), kIntTag);
  } else if constexpr (std::is_floating_point_v<T>) {
    return NewScalar(FormatFloat(static_cast<double>(value)), kFloatTag);
  } else if constexpr (IsOptional<T>::value || IsPointer<T>::value) {
    // Record fields without a value are dropped earlier by EncodeField; this serves places that
    // need a node, such as sequence items and map values.
    if (!value) return NewScalar("", kNullTag);
    return EncodeValue(*value);
  } else if constexpr (IsVector<T>::value) {
    Node seq = NewSequence();
    seq.content.reserve(value.size());
    // Empty items are written too, since dropping one would shift the index of those after it.
    for (const auto& item : value) {
      auto node = EncodeValue(item);
      if (!node) return node;
      seq.content.push_back(std::move(*node));
    }
    return seq;
  } else if constexpr (IsStringMap<T>::value) {
    std::vector<const typename T::value_type*> entries;
    entries.reserve(value.size());
    for (const auto& entry : value) entries.push_back(&entry);
    // Sorts pointers, so no entry is copied. The stable sort leaves keys that NaturalLess ranks
    // equal in map order, which keeps the output the same from run to run.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return NaturalLess(a->first, b->first); });
    Node map = NewMapping();
    map.content.reserve(2 * entries.size());
    for (const auto* entry : entries) {
      auto node = EncodeValue(entry->second);
      if (!node) return node;
      map.content.push_back(EncodeMapKey(entry->first));
      map.content.push_back(std::move(*node));
    }
    return map;
  } else if constexpr (std::is_same_v<T, Node>) {
    return value;
  } else if constexpr (IsRecord<T>) {
    return EncodeRecord(value, FieldIndices<T>());
  } else {
    static_assert(sizeof(T) == 0, "yaml::Encode: no way to encode this type (see record.h)");
  }
}

}  // namespace internal

template <typename T>
errors::Status Decode(const Node& node, T* out) {
  const Node* top = &node;
  if (node.kind == Kind::kDocument) {
    // An empty document is a success that leaves the output untouched.
    if (node.content.empty()) return {};
    top = &node.content[0];
  }
  internal::Decoder decoder(*top);
  // The returned status only signals the failure; the text for the caller comes from the decoder,
  // which gathered the position and key path.
  if (auto ok = internal::DecodeValue(decoder, *top, out); !ok) return std::unexpected(decoder.Message());
  return {};
}

template <typename T>
errors::Result<Node> Encode(const T& value) {
  auto root = internal::EncodeValue(value);
  if (!root) return root.error();
  // The result is always wrapped in a document node, which Decode unwraps again.
  return NewDocument(std::move(*root));
}

}  // namespace dral::yaml
