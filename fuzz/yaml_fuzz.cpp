// libFuzzer target: parse → emit → parse → emit.
//
// Checks, for every input that parses:
//   - the emitter writes every parsed tree;
//   - what it writes parses again, to the same documents (kinds, tags, texts,
//     anchors; styles and positions may change) and the same comment words;
//   - writing that again gives the same text: the layout is a fixed point;
//   - decoding into records (aliases followed, within the budget) never crashes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/yaml/emit.h"
#include "plugin-runtime/yaml/parse.h"
#include "plugin-runtime/yaml/record.h"

namespace fuzz_records {

struct Leaf {
  std::string text;
  long long number = 0;
  bool flag = false;
};
struct Tree {
  std::optional<Leaf> leaf;
  std::vector<std::shared_ptr<Tree>> children;
  std::map<std::string, std::map<std::string, std::string>> table;
  std::map<std::string, dral::yaml::Node> any;
};
constexpr auto YamlFields(const Leaf*) {
  return dral::yaml::Fields(dral::yaml::Field("text", &Leaf::text), dral::yaml::Field("number", &Leaf::number),
                            dral::yaml::Field("flag", &Leaf::flag));
}
constexpr auto YamlFields(const Tree*) {
  return dral::yaml::Fields(dral::yaml::Field("leaf", &Tree::leaf), dral::yaml::Field("children", &Tree::children),
                            dral::yaml::Field("table", &Tree::table), dral::yaml::Field("any", &Tree::any));
}

}  // namespace fuzz_records

namespace {

void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "yaml_fuzz: %s\n%.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

// The words of a comment: two line comments of one node are written on one
// line, so lines may merge, but no word may be lost or added.
void CommentLines(const std::string& text, std::vector<std::string>& out) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Same shape, kinds, tags, texts and anchors; every comment line in the
// trees (wherever it sits) collected into `comments`.
bool EmptyRoot(const dral::yaml::Node& root) {
  return root.kind == dral::yaml::Kind::kScalar && root.value.empty() && root.anchor.empty() && root.tag == "!!null" &&
         root.head_comment.empty() && root.line_comment.empty() && root.foot_comment.empty();
}

// A document whose root is an empty null and one without a root (only
// comments) both write as their comments alone.
dral::yaml::Node Normal(const dral::yaml::Node& doc) {
  dral::yaml::Node copy = doc;
  if (copy.content.size() == 1 && EmptyRoot(copy.content[0])) copy.content.clear();
  return copy;
}

bool Same(const dral::yaml::Node& da, const dral::yaml::Node& db, std::vector<std::string>& ca,
          std::vector<std::string>& cb) {
  const dral::yaml::Node a = Normal(da), b = Normal(db);
  std::vector<std::pair<const dral::yaml::Node*, const dral::yaml::Node*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->kind != y->kind || x->value != y->value || x->anchor != y->anchor) return false;
    if (x->kind != dral::yaml::Kind::kDocument && x->tag != y->tag) return false;
    if (x->content.size() != y->content.size()) return false;
    for (const auto* n : {x}) {
      CommentLines(n->head_comment, ca), CommentLines(n->line_comment, ca), CommentLines(n->foot_comment, ca);
    }
    CommentLines(y->head_comment, cb), CommentLines(y->line_comment, cb), CommentLines(y->foot_comment, cb);
    for (size_t i = 0; i < x->content.size(); ++i) stack.emplace_back(&x->content[i], &y->content[i]);
  }
  return true;
}

bool EmptyDocument(const dral::yaml::Node& doc) {
  return doc.head_comment.empty() && doc.foot_comment.empty() && Normal(doc).content.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto docs = dral::yaml::Parse(text);
  if (!docs) return 0;
  for (const dral::yaml::Node& doc : *docs) {
    fuzz_records::Tree tree;
    if (dral::yaml::Decode(doc, &tree)) {
      auto encoded = dral::yaml::Encode(tree);
      if (!encoded || !dral::yaml::Emit(*encoded)) Fail("cannot write a decoded record");
    }
    std::vector<std::string> words;
    (void)dral::yaml::Decode(doc, &words);
  }
  auto first = dral::yaml::EmitAll(*docs);
  if (!first) Fail("cannot write a parsed tree", first.error().message());
  auto again = dral::yaml::Parse(*first);
  if (!again) Fail("written text does not parse", *first + "\n" + again.error().message());
  auto second = dral::yaml::EmitAll(*again);
  if (!second) Fail("cannot write the second tree", second.error().message());
  if (*second != *first) Fail("layout is not stable", *first + "\n----\n" + *second);

  // A lone empty document writes nothing, which reads back as no document.
  if (docs->size() == 1 && again->empty() && EmptyDocument((*docs)[0])) return 0;
  if (docs->size() != again->size()) Fail("document count changed", *first);
  std::vector<std::string> ca, cb;
  for (size_t i = 0; i < docs->size(); ++i) {
    if (!Same((*docs)[i], (*again)[i], ca, cb)) Fail("tree changed", *first);
  }
  std::sort(ca.begin(), ca.end());
  std::sort(cb.begin(), cb.end());
  if (ca != cb) Fail("comments changed", *first);
  return 0;
}
