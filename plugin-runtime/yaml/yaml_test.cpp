/*
 * Checks the YAML reader and writer against fixed texts and against each other: what tree Parse
 * builds, what Emit and EmitAll write, and that text written once stays the same when read and
 * written again. Round-trip tests send text through Parse and EmitAll by way of RoundTrip, parse
 * tests look into the tree or at the error message, and emit tests build trees in code. A parsed
 * tree starts at a document node whose content holds the root, and a mapping's content alternates
 * key and value, so the value of entry i (from 0) sits at index 2i + 1. Tests with many inputs
 * keep them in a table and name the case or its text on failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin-runtime/yaml/emit.h"
#include "plugin-runtime/yaml/parse.h"

namespace dral::yaml {
namespace {

// Reads all documents of the text and writes them back as one text. A failure is returned as text
// with a fixed prefix, so that callers can compare plain strings and still see the cause;
// OddInputsWriteStably tests for the "parse error" prefix, so keep the two in step.
std::string RoundTrip(std::string_view text) {
  auto docs = Parse(text);
  if (!docs) return "parse error: " + docs.error().message();
  auto out = EmitAll(*docs);
  if (!out) return "emit error: " + out.error().message();
  return *out;
}

// Files already in the written layout come back byte for byte.
TEST(YamlRoundTripTest, CanonicalFilesAreKeptAsTheyAre) {
  // One text serves as both input and expected output, so a change in the writer's layout breaks
  // these cases. Nested blocks go four columns deeper than the entry that holds them, and an
  // item's keys line up two columns after its dash: under "contexts:" the dash is at indentation
  // 4, the item's keys at 6 and the keys below globalOpts at 10.
  const struct Case {
    const char* name;
    std::string_view text;
  } cases[] = {
      {"an empty file", ""},
      {"an empty mapping", "{}\n"},
      {"the opt-in alone", "cli:\n    ceipOptIn: \"true\"\n"},
      // Comments everywhere: document head and foot, heads, line comments,
      // feet inside nested blocks and between entries.
      {"comments everywhere",
       "# Client configuration, shared by every plugin.\n"
       "\n"
       "# The user's contexts.\n"
       "contexts:\n"
       "    - name: prod # the main one\n"
       "      contextType: kubernetes\n"
       "      globalOpts:\n"
       "          endpoint: https://prod.example:8443\n"
       "          auth:\n"
       "              issuer: https://issuer.example/\n"
       "              permissions: [read, write]\n"
       "              expiration: 2024-05-01T10:00:00Z\n"
       "      additionalMetadata: {team: infra, \"on\": \"yes\"}\n"
       "    # the second context\n"
       "    - name: dev\n"
       "      clusterOpts:\n"
       "          path: /home/user/.kube/config\n"
       "      # end of dev\n"
       "\n"
       "currentContext:\n"
       "    kubernetes: prod\n"
       "cli:\n"
       "    ceipOptIn: \"true\"\n"
       "    discoverySources:\n"
       "        - oci:\n"
       "              name: default\n"
       "              image: registry.example/plugins:v1\n"
       "        - local:\n"
       "              name: local\n"
       "              path: ~/plugins\n"
       "    telemetry: # where usage is recorded\n"
       "        source: /home/user/.config/dral/usage.db\n"
       "certs:\n"
       "    - host: localhost:8443\n"
       "      caCertData: |\n"
       "          -----BEGIN CERTIFICATE-----\n"
       "          MIIB\n"
       "          -----END CERTIFICATE-----\n"
       "      insecure: \"false\"\n"
       "# trailing note\n"
       "\n"
       "# the end\n"},
      // Scalars of every style, and tags that are written.
      {"scalars of every style, and written tags",
       "plain: hello world\n"
       "url: https://example.com/a?b=c#frag\n"
       "single: 'it''s'\n"
       "double: \"tab\\there\"\n"
       "number: 42\n"
       "float: -1.5e3\n"
       "bool: false\n"
       "null: ~\n"
       "empty:\n"
       "quoted-number: \"42\"\n"
       "literal: |\n"
       "    line one\n"
       "      indented\n"
       "keep: |+\n"
       "    kept\n"
       "\n"
       "strip: >-\n"
       "    folded\n"
       "\n"
       "    text\n"
       "lead: |4-\n"
       "      leading spaces\n"
       "binary: !!binary aGVsbG8=\n"
       "local: !thing {a: 1}\n"
       "verbatim: !<tag:example.com,2024:x> v\n"
       "unicode: héllo 日本語 ✓\n"},
      // Sequences: compact mappings and nested sequences in items.
      {"compact mappings and nested sequences in items",
       "- a\n"
       "- - b\n"
       "  - c\n"
       "- k: v\n"
       "  k2:\n"
       "      - x\n"
       "- []\n"
       "- {}\n"
       "-\n"},
      // Anchors and aliases stay as written.
      {"anchors and aliases",
       "base: &base\n"
       "    endpoint: https://x\n"
       "copy: *base\n"
       "list: [&one 1, *one]\n"},
      // Complex keys.
      {"complex keys",
       "[a, b]: value\n"
       "? - x\n"
       "  - y\n"
       ": z\n"},
      // More than one document.
      {"more than one document", "a: 1\n---\nb: 2\n---\n- c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // When reading or writing fails, RoundTrip returns the error text, and the comparison then
    // shows it in place of the written text.
    EXPECT_EQ(RoundTrip(c.text), c.text);
  }
}

// Other files are written in the one layout.
TEST(YamlRoundTripTest, OtherFilesTakeTheLayout) {
  struct Case {
    const char* name;
    // These are owning strings, unlike the views in the other round-trip tables, because the
    // long-value case is built at run time and a view of that temporary would dangle.
    std::string in, out;
  };
  // Here the input departs from the layout in most cases and the output is what the writer makes
  // of it. Layout changes but data does not: indentation grows to four, runs of spaces shrink to
  // one, and "..." and a leading "---" vanish. A marker stays where dropping it would lose a
  // document, as in "---\n---\nb: 1\n", whose first document is empty.
  const Case cases[] = {
      // Two-space indentation, indentless sequences, document markers.
      {"two-space indentation, indentless sequences, document markers",
       "---\nroot:\n  child: 1\n  list:\n  - a\n  -   b\n...\n",
       "root:\n    child: 1\n    list:\n        - a\n        - b\n"},
      // CR LF line breaks and a byte order mark.
      {"CR LF line breaks and a byte order mark",
       "\xEF\xBB\xBF"
       "a: 1\r\nb:\r\n  - x\r\n",
       "a: 1\nb:\n    - x\n"},
      // Spacing inside lines and flow collections.
      {"spacing inside lines and flow collections", "key:   value   # spaced\nother:    [1,2,  3]\n",
       "key: value # spaced\nother: [1, 2, 3]\n"},
      // A flow collection with comments inside keeps its layout; its
      // continuation lines take the indentation of a nested block.
      {"a flow collection with comments inside", "m: {a: 1, # one\n  # before b\n  b: 2}\n",
       "m: {a: 1, # one\n    # before b\n    b: 2}\n"},
      // Multi-line scalars that a single line can hold.
      {"multi-line scalars on one line", "s: 'it''s\n  multi'\nd: \"a\n  b\"\np: plain\n  continued\n",
       "s: 'it''s multi'\nd: \"a b\"\np: plain continued\n"},
      // A blank line parts a foot comment from the next entry.
      {"a foot comment before the next entry", "a: 1\n# foot of a\nb: 2\n", "a: 1\n# foot of a\nb: 2\n"},
      {"a foot comment of a nested block", "a:\n  b: 1\n  # foot of b\nc: 2\n",
       "a:\n    b: 1\n    # foot of b\n\nc: 2\n"},
      // Comments on the document marker line and in front of it.
      {"comments on and before the document marker", "# about\n--- # marker\na: 1\n", "# about\n# marker\n\na: 1\n"},
      // Only comments.
      {"only comments", "# one\n\n# two\n", "# one\n\n# two\n"},
      // A key that fits on one line needs no "?".
      {"a key that fits on one line", "? [a, b]\n: value\n? plain\n: v\n", "[a, b]: value\nplain: v\n"},
      // An empty first document keeps its marker.
      {"an empty first document", "---\n---\nb: 1\n", "---\n---\nb: 1\n"},
      // A long value stays on one line.
      {"a long value", "k: " + std::string(300, 'x') + "\n", "k: " + std::string(300, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares one pass only. The input is added to the message because the expected text alone
    // does not show which spelling led to it.
    EXPECT_EQ(RoundTrip(c.in), c.out) << c.in;
  }
}

// Inputs that once made the written text read back differently (found by
// yaml_fuzz): writing what was read must be a fixed point.
TEST(YamlRoundTripTest, OddInputsWriteStably) {
  // No expected text is listed, since the point is not how these inputs are written but that the
  // second writing equals the first.
  const struct Case {
    const char* name;
    std::string_view text;
  } cases[] = {
      {"a byte order mark in a comment", "#\xef\xbb\xbfz"},
      {"a tab in an indented literal block", " |1\n \x09 x\n"},
      {"a flow indicator after a dash, then a comment", "-,\n---\n#eipOpt -,x"},
      {"comments after document markers", "--- #-!}ap]\n--- --!m\n]f\n"},
      {"an empty document between markers and a stray quote", "\xef\xbb\xbf\n--- \n...\n#ei \"x\" \"x\"\n"},
      {"a flow sequence of comments and question marks", "# h\n[\n?:#N(#m8 a,~J\n#FLd \n]"},
      {"a flow sequence holding only comments", "# h\n[\n#eipOptIn:      - #-#  \n# f f\n]"},
      {"comments around a folded block at the end", "  !\n#  #\n-\n#\n #\n #-\n# `\n\n#ei-?`\n #\n#  \n#\n  >"},
      {"carriage returns between items and comments", "-\n \n- #aIiii: -\n# @\r\r -\n# @\r-\n# @\r\r -\n# @\r#1"},
      {"a literal block followed by comments", "- |\n #/li;\n yst:\n      \n#c f  m a\n #- a x\n\n# -  #"},
      // (Its item holds x: libfyaml 0.7.12 refuses an empty item of a
      // sequence that is not indented under its key.)
      {"a complex key among comments", "# \n?   #cli-  ## \n# f\n   \n#c f  faa#-#   f  m.7\n-  x ## \n# f\n #-- N|\n"},
      {"a complex key whose value is a comment",
       "# h\n\ncli:\n?    #eipOptIn: \"true\" # cist:        # a\n    .    - # h\n\nclj:\n?   \n"},
      {"nested flow sequences between comments",
       "!~\n#\"tr h\n[\n#\n#\"tr h\n[\n#\n#clcli:\n rslc\n rtc-# $f  $f \n$f  m a,\n\n # \r-c m a,\n # \r-c d] ]"},
      {"keys ending in = and a complex key",
       "# h\n\nclI==:\n# h\n\nclI=:   ;?\n #eipOptIn: \"trc f  - a\n \n?   #eipOptIn: \"true\" # cist:        # a\n ~  "
       "-  \n#c f  - a\n \n\n"},
      {"a percent sign in comments and a complex key",
       "# n\n# h\n\ncl1:\n    #eipOp \"\ncli?:\n   n\n\ncli:\n    #e%:\n\n     #e%i=:\n?    #e:Je  #eipOptIn: \"true\" "
       "# cist:        ##:\n   "},
      {"a kept literal block before the document foot", "- |+\n  x\n\n# c\n\n# doc foot\n"},
      {"a literal block before the document foot", "k: |\n  x\n\n# doc foot\n"},
      // A flow mapping whose last value is empty: the key's line comment
      // breaks the line, and nothing else may be written on the next one.
      {"a flow mapping whose last value is empty", "{k, #\n#\n}"},
      // What libfyaml would read differently if written the plain way: a
      // key of an anchor alone before ":", an anchored block scalar at the
      // root, an empty key inside an explicit key.
      {"a flow key that is an anchor alone", "{&k\n#,G\n}"},
      {"an anchored literal block at the root", "&`: |\n    l"},
      {"an empty key inside an explicit key", "? : xan # liy*y\n"},
      {"an empty key with a comment inside an explicit key", "? :  #nf!{kxna! liy*y\n"},
      {"comments above the value of an empty key inside an explicit key",
       "? :\n   #Op*tIn:c|i:  \n #cc|icc) :\n   !A cei\n\ni:\n    #|i:\n   :cAi!! yei#c"},
      {"an empty literal block of an indented entry", "c?li:\n !n ..c:\n  text: |\n   \n  n .n:\n"},
      {"a comment between a key and its value on the next line",
       "cc|i:\n   #  cei\nqOptIn:c|i:\n   #|i:\n   :c|i!!sk #\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view text = c.text;
    // The first pass may change the text freely; from then on it must stand still. If "once" read
    // back as other data, or with a comment on another node, the second pass would tend to write
    // something else.
    const std::string once = RoundTrip(text);
    // Each input has to be readable, or the test would end up comparing error messages. ASSERT
    // leaves the whole test at the first refused input, so the cases after it do not run.
    ASSERT_FALSE(once.starts_with("parse error")) << errors::Quote(text) << ": " << once;
    EXPECT_EQ(RoundTrip(once), once) << errors::Quote(text);
  }
}

// The comments of two trees, node by node; false when the shapes differ.
bool SameComments(const Node& a, const Node& b) {
  // The sizes are compared before the loop below, which uses the index range of a.content to reach
  // into b.content. Style, tag, anchor and position are left out on purpose of this comparison: a
  // node may move or change its quotes and still count as the same.
  if (a.kind != b.kind || a.value != b.value || a.content.size() != b.content.size()) return false;
  // The three comment fields are compared separately, so a comment that survives but turns from a
  // head comment into a foot comment counts as a difference.
  if (a.head_comment != b.head_comment || a.line_comment != b.line_comment || a.foot_comment != b.foot_comment) {
    return false;
  }
  for (size_t i = 0; i < a.content.size(); ++i) {
    if (!SameComments(a.content[i], b.content[i])) return false;
  }
  return true;
}

// Scalars and flow collections that the program does not change are written
// in the style they were read in: each case is written as `out`, which reads
// back to the same values with every comment on the same node, and is
// written again unchanged.
TEST(YamlRoundTripTest, UntouchedNodesKeepTheirStyle) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // A comment inside a flow collection runs to the end of its line, so whatever follows it must
  // start a new one. That continuation is indented by four below a root key, as in "s: [a, b, #
  // about b" followed by "    c]", and by two below a dash, below "?" or at the root, as in "[a, #
  // root" followed by "  b]".
  const Case cases[] = {
      // Plain scalars holding tabs, as values, items, keys and in flow.
      {"a plain value holding tabs", "other: x\ty\n", "other: x\ty\n"},
      {"a plain item holding tabs", "- a\t\tb c\n", "- a\t\tb c\n"},
      {"a plain key holding a tab", "tab\tkey: 1\n", "tab\tkey: 1\n"},
      {"a plain item in flow holding a tab", "f: [x\ty, z]\n", "f: [x\ty, z]\n"},
      // Single-quoted scalars holding LS or PS, which a reader keeps.
      {"a single-quoted value holding LS", "s: 'a\u2028b'\n", "s: 'a\u2028b'\n"},
      {"a single-quoted item holding PS and LS", "- 'x\u2029y\u2028'\n", "- 'x\u2029y\u2028'\n"},
      {"a single-quoted item in flow holding LS", "f: ['a\u2028b', c]\n", "f: ['a\u2028b', c]\n"},
      // Flow collections with comments inside.
      {"a comment after an item inside a flow sequence", "s: [a, b, # about b\n  c]\n",
       "s: [a, b, # about b\n    c]\n"},
      {"a comment after the last item", "s: [a, b # last\n  ]\n", "s: [a, b # last\n    ]\n"},
      {"comments above the first item", "s: [\n  # above a\n  # twice\n  a, b]\n",
       "s: [\n    # above a\n    # twice\n    a, b]\n"},
      {"a comment after the last item, on its own line", "s: [a,\n  b\n  # after b\n  ]\n",
       "s: [a, b\n    # after b\n    ]\n"},
      {"comments inside nested flow sequences", "s: [[a, # inner\n  b], # outer\n  c]\n",
       "s: [[a, # inner\n    b], # outer\n    c]\n"},
      {"comments inside a flow mapping", "m: {a: # of a\n  1, b: 2 # of 2\n  }\n",
       "m: {a: # of a\n    1, b: 2 # of 2\n    }\n"},
      {"a comment inside a flow mapping in a sequence", "- {k: v, # of v\n  l: w}\n", "- {k: v, # of v\n  l: w}\n"},
      {"a comment inside a flow sequence at the root", "[a, # root\n b]\n", "[a, # root\n  b]\n"},
      {"a comment in a flow key of a block mapping", "? [a, # in a key\n  b]\n: v\n", "? [a, # in a key\n  b]\n: v\n"},
      {"a comment in a flow key of a flow mapping", "m: {? [a, # in a key\n  b]: v}\n",
       "m: {? [a, # in a key\n    b]: v}\n"},
      // An empty last value writes nothing on the line after the comment.
      {"an empty last value after comments", "m: {k: # of k\n  # after k\n  }\n",
       "m: {k: # of k\n    # after k\n    }\n"},
      {"an empty value before the next entry", "m: {k: # of k\n  , l: x}\n", "m: {k: # of k\n    , l: x}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three checks build on this one text: it has the expected layout, it is stable when written
    // again, and its tree carries the same comments as the tree of the input.
    const std::string once = RoundTrip(c.in);
    EXPECT_EQ(once, c.out) << errors::Quote(c.in);
    EXPECT_EQ(RoundTrip(once), once) << errors::Quote(c.in);
    auto before = Parse(c.in);
    auto after = Parse(once);
    // Both results are dereferenced below, so a failed parse must end the test here.
    ASSERT_TRUE(before && after) << errors::Quote(once);
    // The loop indexes "after" with positions taken from "before", so the counts have to agree
    // first; this is why it is an ASSERT and not an EXPECT.
    ASSERT_EQ(before->size(), after->size());
    for (size_t i = 0; i < before->size(); ++i) {
      // SameComments also compares kinds, values and child counts, so this covers the data as well
      // as the comments. It does not look at styles; those are covered by the exact text
      // comparison above.
      EXPECT_TRUE(SameComments((*before)[i], (*after)[i])) << errors::Quote(c.in) << " written as\n" << once;
    }
  }
}

TEST(YamlParseTest, CommentsAttachToTheirNodes) {
  // The blank lines decide who owns a comment. The one after "# file" parts the document's head
  // comment from the head of a, and the one before "# end" parts the document's foot comment from
  // the foot of c.
  auto docs = Parse(
      "# file\n"
      "\n"
      "# head of a\n"
      "a: 1 # line of 1\n"
      "b: # line of b\n"
      "    # head of c\n"
      "    c: 2\n"
      "    # foot of c\n"
      "\n"
      "# end\n");
  ASSERT_TRUE(docs) << docs.error().message();
  ASSERT_EQ(docs->size(), 1u);
  const Node& doc = (*docs)[0];
  EXPECT_EQ(doc.head_comment, "# file");
  EXPECT_EQ(doc.foot_comment, "# end");
  const Node& root = doc.content[0];
  // Two entries give four children: a, 1, b and the inner mapping. The size is asserted because
  // the lines below index up to 3.
  ASSERT_EQ(root.content.size(), 4u);
  // A head comment belongs to the key, while a comment after a value on the same line belongs to
  // the value, so "# line of 1" is found at index 1.
  EXPECT_EQ(root.content[0].head_comment, "# head of a");
  EXPECT_EQ(root.content[1].line_comment, "# line of 1");
  // The value of b starts on a later line, so the comment beside "b:" stays with the key at index
  // 2 and not with the mapping at index 3.
  EXPECT_EQ(root.content[2].line_comment, "# line of b");
  const Node& inner = root.content[3];
  EXPECT_EQ(inner.content[0].head_comment, "# head of c");
  // The foot comment of an entry is kept on its key, here c, even though it stands below the
  // value.
  EXPECT_EQ(inner.content[0].foot_comment, "# foot of c");
}

TEST(YamlParseTest, KindsStylesTagsAndPositions) {
  // Six entries, so the values sit at the odd indexes 1 to 11. Each one shows a different trait:
  // quoted, flow, tagged, anchored, alias and literal.
  auto docs = Parse("a: 'q'\nb: [x, 1]\nc: !!str 5\nd: &n null\ne: *n\nf: |\n  t\n");
  ASSERT_TRUE(docs) << docs.error().message();
  const Node& root = (*docs)[0].content[0];
  EXPECT_EQ(root.kind, Kind::kMapping);
  EXPECT_EQ(root.tag, kMapTag);
  const Node& a = root.content[1];
  EXPECT_EQ(a.value, "q");
  // Equality, not Has, is used for the style, so a stray extra flag on the node would fail the
  // test too.
  EXPECT_EQ(a.style, Style::kSingleQuoted);
  EXPECT_EQ(a.tag, kStrTag);
  // Lines and columns count from 1, and the position is that of the opening quote: "a: " fills
  // columns 1 to 3, so the value starts at 4.
  EXPECT_EQ(a.line, 1);
  EXPECT_EQ(a.column, 4);
  const Node& b = root.content[3];
  EXPECT_EQ(b.kind, Kind::kSequence);
  EXPECT_EQ(b.style, Style::kFlow);
  // An item in a flow sequence is resolved like any plain scalar, so 1 gets the integer tag.
  EXPECT_EQ(b.content[1].tag, kIntTag);
  EXPECT_EQ(b.line, 2);
  const Node& c = root.content[5];
  // Without its written tag, 5 would resolve to an integer. The kTagged flag records that the tag
  // stood in the file, which separates this node from a, whose string tag was inferred.
  EXPECT_EQ(c.style, Style::kTagged);
  EXPECT_EQ(c.tag, kStrTag);
  EXPECT_EQ(root.content[7].anchor, "n");
  EXPECT_TRUE(root.content[7].IsNull());
  // An alias is a node of its own with the anchor's name as its value; the null it points to is
  // not copied in.
  EXPECT_EQ(root.content[9].kind, Kind::kAlias);
  EXPECT_EQ(root.content[9].value, "n");
  EXPECT_EQ(root.content[11].style, Style::kLiteral);
  // The block's indentation is removed and its final line break is kept, as "|" without a sign
  // asks for.
  EXPECT_EQ(root.content[11].value, "t\n");
}

TEST(YamlParseTest, PlainScalarsResolveToTheirTags) {
  struct Case {
    std::string_view text, tag;
  };
  // Near misses stand beside the forms that count: "0x" lacks digits, "1e" lacks an exponent,
  // "tRUE" has mixed case and "2001-12" lacks a day, so all four stay strings. So do "yes" and
  // "1:20", while "0b11" and "1_000" are integers. A change to the resolver should keep both sides
  // of each boundary.
  const Case cases[] = {
      {"~", kNullTag},
      {"null", kNullTag},
      {"NULL", kNullTag},
      {"nil", kStrTag},
      {"true", kBoolTag},
      {"False", kBoolTag},
      {"yes", kStrTag},
      {"tRUE", kStrTag},
      {"0", kIntTag},
      {"-12", kIntTag},
      {"+7", kIntTag},
      {"0x1f", kIntTag},
      {"0o17", kIntTag},
      {"0b11", kIntTag},
      {"1_000", kIntTag},
      {"0x", kStrTag},
      {"1.5", kFloatTag},
      {"-.5", kFloatTag},
      {"1e3", kFloatTag},
      {"1.", kFloatTag},
      {".inf", kFloatTag},
      {"-.INF", kFloatTag},
      {".nan", kFloatTag},
      {"1e", kStrTag},
      {".", kStrTag},
      {"2001-12-14", kTimestampTag},
      {"2001-12-14T21:59:43.10Z", kTimestampTag},
      {"2001-12-14 21:59:43.10 -5", kTimestampTag},
      {"2001-12", kStrTag},
      {"<<", kMergeTag},
      {"1:20", kStrTag},
      {"v1.2.3", kStrTag},
  };
  for (const Case& c : cases) {
    // The text is placed as the value of a key, so it is reached at index 1 of the root mapping.
    // The root itself is index 0 of the document.
    auto docs = Parse(std::string("k: ") + std::string(c.text));
    ASSERT_TRUE(docs) << c.text;
    EXPECT_EQ((*docs)[0].content[0].content[1].tag, c.tag) << c.text;
  }
}

TEST(YamlParseTest, EveryDocumentIsReturned) {
  struct Case {
    std::string_view text;
    size_t documents;
  };
  // Blank lines make no document, but a comment alone makes one, so that the comment has a node to
  // live on. A bare "---" also counts as one, and "..." closes a document without opening the
  // next.
  const Case cases[] = {
      {"", 0},      {"\n\n  \n", 0},          {"# only a comment\n", 1},    {"a: 1\n", 1},
      {"---\n", 1}, {"a: 1\n---\nb: 2\n", 2}, {"--- a\n--- b\n--- c\n", 3}, {"a\n...\n", 1},
  };
  for (const Case& c : cases) {
    auto docs = Parse(c.text);
    ASSERT_TRUE(docs) << c.text;
    EXPECT_EQ(docs->size(), c.documents) << c.text;
  }
  // The loop above has already shown that this text parses, so the result is read without another
  // check. The document has no root, and callers that reach for content[0] must test for that.
  auto comment_only = Parse("# only a comment\n");
  EXPECT_TRUE((*comment_only)[0].content.empty());
  EXPECT_EQ((*comment_only)[0].head_comment, "# only a comment");
}

TEST(YamlParseTest, BadInputFailsWithAnError) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  // One bracket more than the limit allows. With a limit of 1000 the error falls on column 1001,
  // the first bracket that goes too deep.
  std::string deep_flow(kMaxDepth + 1, '[');
  std::string deep_block;
  for (int i = 0; i <= kMaxDepth; ++i) deep_block += std::string(size_t(i), ' ') + "k:\n";
  const Case cases[] = {
      {"a: 'unclosed\n", "yaml: line 1, column 5: single-quoted scalar without closing quote"},
      {"a: b: c\n", "yaml: line 1, column 5: invalid nested block mapping on the same line"},
      {"a:\n\t- x\n", "yaml: line 2, column 1: tab character may not be used as indentation"},
      {"a: [1, 2\n", "yaml: line 2, column 1: flow sequence without a closing bracket"},
      {"a: \x01\n", "yaml: line 1, column 4: control characters are not allowed"},
      {"a: \xff\n", "yaml: line 1, column 4: invalid leading UTF-8 octet"},
      {"a: *nowhere\n", "yaml: line 1, column 4: unknown anchor \"nowhere\" referenced"},
      {"a: &x [*x]\n", "yaml: line 1, column 8: anchor \"x\" refers to a node that holds the alias"},
      {"a: &x 1\n---\nb: *x\n", "yaml: line 3, column 4: unknown anchor \"x\" referenced"},
      {deep_flow, "yaml: line 1, column 1001: nesting deeper than 1000 levels"},
      {deep_block, "yaml: line 1001, column 1001: nesting deeper than 1000 levels"},
      // A tab before an indicator after a key in an explicit key: refused
      // before libfyaml reads it, which would crash on it.
      {"? i:\t?", "yaml: line 1, column 6: a tab before an indicator after a key in an explicit key"},
      {"? - i: \t: x\n", "yaml: line 1, column 9: a tab before an indicator after a key in an explicit key"},
      {"c|i:\n ? h je+|i:\t ? h je+",
       "yaml: line 2, column 14: a tab before an indicator after a key in an explicit key"},
      {"a:\n  ? k:\t- x\n", "yaml: line 2, column 8: a tab before an indicator after a key in an explicit key"},
      {"- ? k:\t|\n", "yaml: line 1, column 8: a tab before an indicator after a key in an explicit key"},
      {"? k:\t?x\n", "yaml: line 1, column 6: a tab before an indicator after a key in an explicit key"},
  };
  for (const Case& c : cases) {
    auto docs = Parse(c.text);
    // The text is cut to 40 characters because the nested block input is about half a million
    // characters long. For shorter texts substr returns what there is.
    ASSERT_FALSE(docs) << c.text.substr(0, 40);
    EXPECT_EQ(docs.error().message(), c.message);
  }
}

// Valid YAML that a parser before libfyaml refused (tabs where editors
// leave them) or read as other data: each reads to the data YAML gives it and
// is written to a text that reads back to the same data.
TEST(YamlParseTest, ValidFilesReadAsYamlSaysAndWriteBack) {
  struct Case {
    const char* name;
    std::string_view in;
    // Keys and values both appear here, in reading order. Aliases are not scalars and add nothing,
    // so "other: *an:chor" contributes just "other".
    std::vector<std::string> values;  // every scalar's text, in order
    std::string_view out;
  };
  // The written text may take another style where the one read would not hold the value. "?x"
  // gains double quotes, NEL becomes the escape \N, and a literal block whose first line starts
  // with a tab gets its indentation spelled out as "|4".
  const Case cases[] = {
      {"a line holding only a tab between two keys", "a: 1\n\t\nb: 2\n", {"a", "1", "b", "2"}, "a: 1\nb: 2\n"},
      {"a first line of a space and a tab", " \t\na: 1\n", {"a", "1"}, "a: 1\n"},
      {"a comment line indented by a tab", "a: 1\n\t# c\nb: 2\n", {"a", "1", "b", "2"}, "a: 1\n# c\n\nb: 2\n"},
      {"a tab after a sequence dash", "k:\n    - \tb\n", {"k", "b"}, "k:\n    - b\n"},
      {"a literal block whose first line starts with a tab",
       "r: |\n    \tcc -o x x.c\n    done\n",
       {"r", "\tcc -o x x.c\ndone\n"},
       "r: |4\n    \tcc -o x x.c\n    done\n"},
      {"an anchor name with a colon",
       "key: &an:chor value\nother: *an:chor\n",
       {"key", "value", "other"},
       "key: &an:chor value\nother: *an:chor\n"},
      {"NEL in a double-quoted value", "a: \"x\xc2\x85y\"\n", {"a", "x\xc2\x85y"}, "a: \"x\\Ny\"\n"},
      {"NEL in a plain value", "a: x\xc2\x85y\n", {"a", "x\xc2\x85y"}, "a: \"x\\Ny\"\n"},
      {"a flow key starting with a question mark", "m: {?x: 1}\n", {"m", "?x", "1"}, "m: {\"?x\": 1}\n"},
      // Like a tab before an indicator after a key in an explicit key, which
      // is refused, but outside one, or text: quoted, in a comment, in a
      // block scalar.
      {"a tab before a block scalar after a key", "a:\t|\n  x\n", {"a", "x\n"}, "a: |\n    x\n"},
      {"a tab before a question mark after a key", "a:\t?x\n", {"a", "?x"}, "a: \"?x\"\n"},
      {"a double-quoted tab and dash after a colon", "a: \"k:\t- x\"\n", {"a", "k:\t- x"}, "a: \"k:\\t- x\"\n"},
      {"a single-quoted tab and dash after a colon", "a: 'k:\t- x'\n", {"a", "k:\t- x"}, "a: 'k:\t- x'\n"},
      {"a commented tab and dash after a colon", "a: 1 # k:\t- x\n", {"a", "1"}, "a: 1 # k:\t- x\n"},
      {"a literal block holding a tab and dash after a colon",
       "r: |\n    k:\t- x\n",
       {"r", "k:\t- x\n"},
       "r: |\n    k:\t- x\n"},
      {"a literal block that ends in a line of spaces at the end of the file",
       "k: |\n    a\n    ",
       {"k", "a\n"},
       "k: |\n    a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto docs = Parse(c.in);
    ASSERT_TRUE(docs) << docs.error().message();
    std::vector<std::string> values;
    // Walks the first document with an explicit stack. The stack holds pointers into docs, which
    // must therefore stay alive and unchanged until the loop ends.
    std::vector<const Node*> stack{&(*docs)[0]};
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      if (n->kind == Kind::kScalar) values.push_back(n->value);
      // Children are pushed last to first so that the first one is popped next. For "a: 1" and "b:
      // 2" this yields a, 1, b, 2, the order in which the case lists them.
      for (auto it = n->content.rbegin(); it != n->content.rend(); ++it) stack.push_back(&*it);
    }
    EXPECT_EQ(values, c.values);
    const std::string once = RoundTrip(c.in);
    EXPECT_EQ(once, c.out);
    // The second pass must change nothing, so the written form is itself one that Parse reads to
    // an equal layout.
    EXPECT_EQ(RoundTrip(once), once);
  }
  // The table compares scalar texts and so does not see the anchor's name. This checks that the
  // name runs past the colon up to the space instead of ending at "an".
  auto anchored = Parse("key: &an:chor value\n");
  ASSERT_TRUE(anchored);
  EXPECT_EQ((*anchored)[0].content[0].content[1].anchor, "an:chor");
}

// Text that is not YAML 1.2 is refused, including what a parser before
// libfyaml accepted and rewrote: a mapping with a key twice, flow and quoted
// text continued at column 0, a comment stuck to a quoted value, malformed
// directives, a byte order mark inside a document, and bytes YAML does not
// allow even inside comments.
TEST(YamlParseTest, InvalidFilesAreRefused) {
  struct Case {
    const char* name;
    std::string_view text;
    // Some entries stop early on purpose. For malformed directives only the "yaml: " prefix is
    // required, and for some others just the position, so the rest of the wording may vary.
    std::string_view message;  // its start
  };
  const Case cases[] = {
      {"a key twice", "cli:\n    ceipOptIn: \"true\"\n    ceipOptIn: \"false\"\n",
       "yaml: line 3, column 5: duplicate key \"ceipOptIn\" (first at line 2, column 5)"},
      {"a root key twice", "cli:\n    ceipOptIn: \"true\"\ncli:\n    ceipOptIn: \"false\"\n",
       "yaml: line 3, column 1: duplicate key \"cli\" (first at line 1, column 1)"},
      {"a key twice, quoted once", "{a: 1, 'a': 2}", "yaml: line 1, column 8: duplicate key \"a\""},
      {"a key twice in a long mapping",
       "k0: 0\nk1: 1\nk2: 2\nk3: 3\nk4: 4\nk5: 5\nk6: 6\nk7: 7\nk8: 8\nk9: 9\nka: a\nkb: b\nkc: c\nkd: d\nke: e\nkf: "
       "f\n"
       "kg: g\nk3: again\n",
       "yaml: line 18, column 1: duplicate key \"k3\" (first at line 4, column 1)"},
      {"an alias key twice", "a: &x k\nm: {*x : 1, *x : 2}\n", "yaml: line 2, column 13: duplicate key \"*x\""},
      {"a flow sequence continued at column 0", "k: [a,\nb]\n", "yaml: line 2, column 1: "},
      {"a quoted text continued at column 0", "k: \"a\nb\"\n", "yaml: line 1, column 4: "},
      {"a comment stuck to a quoted value", "k: \"value\"# comment\n", "yaml: line 1, column 11: "},
      {"a YAML directive with extra words", "%YAML 1.2 foo\n---\nk: v\n", "yaml: "},
      {"a YAML directive twice", "%YAML 1.2\n%YAML 1.2\n---\nk: v\n", "yaml: "},
      {"a byte order mark inside a document", "- |\n\xef\xbb\xbf#", "yaml: line 2, column 1: "},
      {"NUL in a comment", std::string_view("k: v # a\0b\n", 11),
       "yaml: line 1, column 9: control characters are not allowed"},
      {"a control character in a comment", "# \x01\nk: v\n",
       "yaml: line 1, column 3: control characters are not allowed"},
      {"U+FFFE in a comment", "k: v # \xef\xbf\xbe\n", "yaml: line 1, column 8: control characters are not allowed"},
      {"invalid UTF-8 in a comment", "k: v # \xc3\x28\n", "yaml: line 1, column 8: invalid trailing UTF-8 octet"},
      {"a truncated sequence at the end", "k: v # \xe2\x82", "yaml: line 1, column 8: incomplete UTF-8 octet sequence"},
      {"a surrogate", "k: \xed\xa0\x80\n", "yaml: line 1, column 4: invalid Unicode character"},
      {"a byte order mark as an anchor name", "{&\xef\xbb\xbf,G\n}",
       "yaml: line 1, column 2: invalid anchor name \"\\ufeff\""},
      // libfyaml 0.7.12 takes these for an entry's content; YAML requires
      // the content to be indented more.
      {"a value at its key's column", "cli:\nceipOptIn\n",
       "yaml: line 2, column 1: a mapping value on a line of its own must be indented more than its indicator or key"},
      {"a quoted value at its key's column", "k:\n\"b\"\n", "yaml: line 2, column 1: a mapping value"},
      {"a value after an anchor, at its key's column", "k: &a\nb\n", "yaml: line 2, column 1: a mapping value"},
      {"an item's content at its dash's column", "-\nb\n", "yaml: line 2, column 1: a sequence item's content"},
      {"an explicit key's content at its column", "?\nb\n", "yaml: line 2, column 1: an explicit key's content"},
      {"an empty literal block before its entry's sibling", "a:\n  b: |\n  c: 1\n",
       "yaml: line 2, column 6: an empty block scalar followed by a line at its entry's indentation is not supported"},
      {"an empty folded block before the next item's content", "- - >\n  - x\n",
       "yaml: line 1, column 5: an empty block scalar"},
      {"a comment inside a flow key", "{{k\n#G\n}}",
       "yaml: line 2, column 1: a comment inside a flow mapping used as a mapping key is not supported"},
      {"a literal block at column 0 with a line indented deeper", "--- |\na\n  b\n",
       "yaml: line 3, column 1: a block scalar at column 0 with lines indented deeper is not supported"},
      // ... and reads the outer ":" here as an entry of its own.
      {"an explicit key inside an explicit key, a comment between",
       "?\n ?\n # \n   k:  ", "yaml: line 2, column 2: an explicit key"},
      {"an explicit key inside an explicit key", "? ? a\n  : x\n: v\n",
       "yaml: line 1, column 3: an explicit key (\"?\") inside the content of another explicit key is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto docs = Parse(c.text);
    ASSERT_FALSE(docs);
    // Only the start of the message is compared, and the whole message is printed when it does not
    // match.
    EXPECT_TRUE(docs.error().message().starts_with(c.message)) << docs.error().message();
  }
}

TEST(YamlParseTest, NestingUpToTheLimitIsFine) {
  // Opens exactly as many levels as the limit allows and closes them all. Together with the case
  // of one bracket more in BadInputFailsWithAnError it fixes the limit from both sides.
  const std::string flow = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  auto docs = Parse(flow);
  ASSERT_TRUE(docs) << docs.error().message();
  // Writing is tested on the same tree, so the writer has to accept whatever depth the reader
  // accepts; a lower limit in Emit would leave files that can be read but not saved.
  auto text = Emit((*docs)[0]);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, flow + "\n");
}

TEST(YamlParseTest, HugeInputIsRefused) {
  // One byte over the limit. The text is nothing but spaces, which is not bad YAML, so its length
  // is the one reason to refuse it. The message below spells out both numbers and must be changed
  // along with kMaxInputBytes.
  const std::string huge(kMaxInputBytes + 1, ' ');
  auto docs = Parse(huge);
  ASSERT_FALSE(docs);
  EXPECT_EQ(docs.error().message(), "yaml: input of 33554433 bytes is larger than the limit of 33554432 bytes");
}

// Aliases are kept as aliases: ten levels of ten-fold references stay a few
// dozen nodes instead of ten billion.
TEST(YamlParseTest, AliasesAreNotExpanded) {
  std::string text = "a0: &a0 [x]\n";
  for (int i = 1; i <= 10; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    // Each level lists the level before it ten times, with a comma before all but the first: a1
    // becomes "a1: &a1 [*a0, *a0, ...]". Expanded, a10 would hold ten to the tenth copies of a0.
    for (int k = 0; k < 10; ++k) text += (k ? ", *a" : "*a") + std::to_string(i - 1);
    text += "]\n";
  }
  auto docs = Parse(text);
  ASSERT_TRUE(docs) << docs.error().message();
  // The last child of the root mapping is the value of a10. It holds ten alias nodes and nothing
  // beneath them.
  const Node& last = (*docs)[0].content[0].content.back();
  ASSERT_EQ(last.content.size(), 10u);
  EXPECT_EQ(last.content[0].kind, Kind::kAlias);
  // The text is built in the writer's own layout, so it can be compared as it stands.
  EXPECT_EQ(RoundTrip(text), text);
}

// Every text, written as a string scalar, reads back as that same string:
// as a block value, a key, and an item of a flow sequence.
TEST(YamlEmitTest, EveryStringReadsBackAsItself) {
  // The list gathers texts that would change if written without care: words and numbers that
  // resolve to other tags, indicators, blanks at either end, line breaks and control characters.
  // Some literals are split because a hex escape would swallow a following letter such as b. The
  // NUL entry is built by length, as a plain literal would give an empty string. YAML allows a key
  // on one line at most 1024 characters, and the last two texts exceed that.
  const std::vector<std::string> texts = {
      "",
      " ",
      "  lead",
      "trail  ",
      "plain",
      "two words",
      "true",
      "False",
      "TRUE",
      "yes",
      "No",
      "on",
      "OFF",
      "y",
      "n",
      "null",
      "Null",
      "~",
      "0",
      "-1",
      "+1",
      "007",
      "0x1F",
      "0o17",
      "0b101",
      "1_000",
      "3.14",
      "-.5",
      "1e3",
      "6.02e+23",
      ".inf",
      "-.Inf",
      ".NaN",
      "2001-12-14",
      "2001-12-14t21:59:43.10-05:00",
      "1:20",
      "<<",
      "=",
      "- a",
      "-a",
      "-",
      "--",
      "---",
      "--- a",
      "...",
      "? a",
      "?a",
      ": a",
      ":a",
      "a: b",
      "a:b",
      "a:",
      "#a",
      "a #b",
      "a#b",
      "'q'",
      "\"d\"",
      "[a]",
      "]",
      "{a}",
      "}",
      "a,b",
      "a, b",
      "*a",
      "&a",
      "!a",
      "!!str",
      "%a",
      "@a",
      "`a",
      "|a",
      ">a",
      "a\nb",
      "a\n",
      "\n",
      "\n\n",
      "a\n\n",
      "\ta",
      "a\tb",
      "a\t",
      "é",
      "日本語",
      "✓ ok",
      "\xE2\x80\xA8",
      "a\xE2\x80\xA9"
      "b",
      "\xC2\x85",
      "\xEF\xBB\xBF"
      "a",
      "\x01",
      "\x7F",
      "\x1B[0m",
      "\\",
      "\\n",
      "a\\",
      "\"",
      "'",
      "''",
      "a'b",
      "a\"b",
      std::string(1, '\0'),
      "\xEF\xBF\xBE",
      "\xF0\x9F\x98\x80",
      std::string(2000, 'x'),
      std::string(1500, 'k') + ": v",
  };
  for (const std::string& text : texts) {
    // The text is written in three places: as a value, as a key, and as an item in a flow
    // sequence. The other keys are "value" and "flow", so neither word may be added to the list,
    // or the mapping would hold a key twice and Parse would refuse it.
    Node map = NewMapping();
    map.content.push_back(NewScalar("value"));
    map.content.push_back(NewScalar(text));
    map.content.push_back(NewScalar(text));
    map.content.push_back(NewScalar("key"));
    Node flow = NewSequence();
    flow.style = Style::kFlow;
    flow.content.push_back(NewScalar(text));
    // A second item follows, so the text must also end correctly before a comma, where characters
    // such as "," or "]" inside it would matter.
    flow.content.push_back(NewScalar("after"));
    map.content.push_back(NewScalar("flow"));
    map.content.push_back(std::move(flow));
    auto written = Emit(NewDocument(std::move(map)));
    ASSERT_TRUE(written) << errors::Quote(text) << ": " << written.error().message();
    auto docs = Parse(*written);
    ASSERT_TRUE(docs) << errors::Quote(text) << " written as\n" << *written << docs.error().message();
    const Node& root = (*docs)[0].content[0];
    // Three entries make six children. A text that broke out of its scalar would change this
    // count, and the indexes below rely on it.
    ASSERT_EQ(root.content.size(), 6u) << *written;
    EXPECT_EQ(root.content[1].value, text) << *written;
    // The tag is checked as well as the value: "true" written without quotes would still read back
    // as the same text, but as a boolean.
    EXPECT_EQ(root.content[1].tag, kStrTag) << *written;
    EXPECT_EQ(root.content[2].value, text) << *written;
    EXPECT_EQ(root.content[2].tag, kStrTag) << *written;
    EXPECT_EQ(root.content[5].content[0].value, text) << *written;
    EXPECT_EQ(root.content[5].content[0].tag, kStrTag) << *written;
  }
}

TEST(YamlEmitTest, QuotingDecisions) {
  struct Case {
    const char* name;
    Node node;
    std::string_view written;
  };
  // The scalars below are set up the way a program would leave them: with a tag but no style, with
  // a style kept from a file, or with neither. The tag decides whether a plain spelling is right:
  // false with the boolean tag stays plain, while the string "true" needs quotes.
  Node bool_changed = NewScalar("false", kBoolTag);  // a plain true from a file, set to false
  Node str_true = NewScalar("true");                 // a quoted true whose style was cleared
  Node int_changed = NewScalar("hello", kIntTag);    // a number from a file, set to a word
  Node kept_double = NewScalar("plain", kStrTag);
  kept_double.style = Style::kDoubleQuoted;
  Node kept_single = NewScalar("plain", kStrTag);
  kept_single.style = Style::kSingleQuoted;
  // Single quotes have no escapes and fold a line break into a space, so this text cannot keep its
  // style and is written with double quotes and \n.
  Node single_cannot = NewScalar("two\nlines", kStrTag);
  single_cannot.style = Style::kSingleQuoted;
  Node read_plain_yes = NewScalar("yes");  // read plain from a file: stays plain
  // A line number marks the node as one read from a file. The same "yes" without it is quoted, as
  // the table shows, because some readers take the plain word for a boolean.
  read_plain_yes.line = 3;
  Node tagged = NewScalar("5", kStrTag);
  tagged.style = Style::kTagged;
  Node null_value = NewScalar("", kNullTag);
  Node literal = NewScalar("a\nb\n");
  literal.style = Style::kLiteral;
  // The text has no final line break, which gives the "-" in the expected "|4-", and its leading
  // tab calls for the 4.
  Node literal_tab = NewScalar("\tx\n  y");  // leading blanks need the indentation said
  literal_tab.style = Style::kLiteral;
  // In a folded block a single break between two lines reads as a space, so the break between
  // "one" and "two" is written as an empty line. Breaks next to the more deeply indented "  three"
  // are kept as they are, so the two breaks before it also take one empty line. Three breaks at
  // the end need the "+" sign, or all but one would be lost.
  Node folded = NewScalar("one\ntwo\n\n  three\n\n\n");
  folded.style = Style::kFolded;
  // Styles that are kept only where the text reads back unchanged.
  const auto single = [](std::string text) {
    Node n = NewScalar(std::move(text), kStrTag);
    n.style = Style::kSingleQuoted;
    return n;
  };
  // Sets a line number and leaves the style unset, which is how a plain scalar from a file looks
  // to the writer. The cases below use it to show that a tab alone keeps such a scalar plain,
  // unless its position would change the reading.
  const auto read_plain = [](std::string text) {
    Node n = NewScalar(std::move(text));
    n.line = 2;
    return n;
  };
  const Case cases[] = {
      {"a plain boolean set to false stays plain", bool_changed, "false"},
      {"true made in code is quoted", str_true, "\"true\""},
      {"a number set to a word", int_changed, "hello"},
      {"yes made in code is quoted", NewScalar("yes"), "\"yes\""},
      {"yes read plain stays plain", read_plain_yes, "yes"},
      {"double quotes are kept", kept_double, "\"plain\""},
      {"single quotes are kept", kept_single, "'plain'"},
      {"single quotes that cannot hold a line break", single_cannot, "\"two\\nlines\""},
      {"a tag that is written", tagged, "!!str 5"},
      {"null is written as nothing", null_value, ""},
      {"an empty string is quoted", NewScalar(""), "\"\""},
      {"a literal block", literal, "|\n    a\n    b"},
      {"a literal block that says its indentation", literal_tab, "|4-\n    \tx\n      y"},
      {"a folded block that keeps its breaks", folded, ">+\n    one\n\n    two\n\n      three\n\n"},
      {"LS made in code", NewScalar("a\u2028b"), "\"a\\Lb\""},
      {"single quotes kept around LS and PS", single("a\u2028b\u2029"), "'a\u2028b\u2029'"},
      {"single quotes with a blank next to LS", single("a \u2028b"),
       "\"a \\Lb\""},  // the reader drops blanks next to a break
      {"single quotes with a tab next to PS", single("a\u2029\tb"), "\"a\\P\\tb\""},
      {"single quotes with a document marker after LS", single("a\u2028--- b"),
       "\"a\\L--- b\""},                                              // "---" at the start of a line ends the document
      {"single quotes around NEL", single("a\u0085b"), "\"a\\Nb\""},  // NEL folds into a space
      {"a tab in a value read plain", read_plain("x\ty"), "x\ty"},
      {"a tab in a value made in code", NewScalar("x\ty"), "\"x\\ty\""},  // made in code: quoted for every reader
      {"a tab before #", read_plain("x\t#y"), "\"x\\t#y\""},              // a tab before "#" starts a comment
      {"a tab after a colon", read_plain("x:\ty"), "\"x:\\ty\""},         // ":" before a tab ends a key
      {"a leading tab", read_plain("\tx"), "\"\\tx\""},
      {"a timestamp holding a tab", NewScalar("2001-12-14\t21:59:43", kTimestampTag),
       "!!timestamp \"2001-12-14\\t21:59:43\""},
      {"control characters, NEL and a byte order mark", NewScalar("\x07\x1b\xc2\x85\xef\xbb\xbf"),
       "\"\\a\\e\\N\\uFEFF\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node map = NewMapping();
    map.content.push_back(NewScalar("k"));
    map.content.push_back(c.node);
    // A mapping is passed without a document node around it, and Emit takes it as the root.
    auto text = Emit(map);
    ASSERT_TRUE(text) << text.error().message();
    std::string want = "k:";
    // The space is added only when something follows, so a null value gives "k:" with no trailing
    // blank.
    if (!c.written.empty()) want += " " + std::string(c.written);
    EXPECT_EQ(*text, want + "\n");
    auto back = Parse(*text);
    ASSERT_TRUE(back) << *text;
    // Whatever style was chosen, the value must come back unchanged. The style itself is not
    // compared here, since several cases trade it for one that can hold the text.
    EXPECT_EQ((*back)[0].content[0].content[1].value, c.node.value) << *text;
  }
}

// A key must stay on one line, which LS or PS would end: such a key is
// written double-quoted even when it was single-quoted.
TEST(YamlEmitTest, SingleQuotedKeysWithLineSeparatorsTakeDoubleQuotes) {
  // The same key is used in a block mapping and in a flow mapping, so both ways of writing keys
  // are covered. It is copied into each, not moved.
  Node key = NewScalar("a\u2028b", kStrTag);
  key.style = Style::kSingleQuoted;
  Node map = NewMapping();
  map.content.push_back(key);
  map.content.push_back(NewScalar("v"));
  Node flow = NewMapping();
  flow.style = Style::kFlow;
  flow.content.push_back(key);
  flow.content.push_back(NewScalar("w"));
  map.content.push_back(NewScalar("f"));
  map.content.push_back(std::move(flow));
  auto text = Emit(map);
  ASSERT_TRUE(text) << text.error().message();
  // In double quotes LS is written as the escape \L, so no real line separator is left in the key.
  EXPECT_EQ(*text, "\"a\\Lb\": v\nf: {\"a\\Lb\": w}\n");
  auto back = Parse(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ((*back)[0].content[0].content[0].value, "a\u2028b");
  // Index 3 of the root is the value of f, the flow mapping, and its first child is the key.
  EXPECT_EQ((*back)[0].content[0].content[3].content[0].value, "a\u2028b");
}

// The file that SetCEIPOptIn writes on a machine without one.
TEST(YamlEmitTest, NewConfigurationLayout) {
  Node cli = NewMapping();
  cli.content.push_back(NewScalar("ceipOptIn"));
  // A string made in code with no tag for a boolean, so it comes out in quotes and reads back as
  // the string "true", not as a boolean.
  cli.content.push_back(NewScalar("true"));
  Node root = NewMapping();
  root.content.push_back(NewScalar("cli"));
  root.content.push_back(std::move(cli));
  auto text = Emit(NewDocument(std::move(root)));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "cli:\n    ceipOptIn: \"true\"\n");
}

TEST(YamlEmitTest, TreesThatCannotBeWrittenFail) {
  struct Case {
    Node node;
    std::string_view message;
  };
  Node bad_anchor = NewScalar("x");
  // An anchor name ends at a blank, so "a b" would read back as the anchor a followed by other
  // content.
  bad_anchor.anchor = "a b";
  Node bad_alias;
  bad_alias.kind = Kind::kAlias;
  bad_alias.value = "";
  Node bad_comment = NewScalar("x");
  bad_comment.line_comment = "# \x01";
  Node deep = NewSequence();
  // Builds a chain of sequences, each inside the last. The pointer stays valid because each step
  // adds to the content of the innermost node only, and no vector that holds an ancestor grows
  // again.
  Node* tip = &deep;
  for (int i = 0; i < kMaxDepth + 5; ++i) {
    tip->content.push_back(NewSequence());
    tip = &tip->content.back();
  }
  Node nested_document = NewSequence();
  // A document node may stand at the top of a tree but not below another node, where the layout
  // has no way to express it.
  nested_document.content.push_back(NewDocument(NewScalar("x")));
  // Each tree has one thing that cannot be expressed in YAML or goes beyond the depth limit, so
  // the exact message shows which check refused it. These are errors returned by Emit, with no
  // partly written text to use.
  const Case cases[] = {
      {NewScalar("bad \xff byte"), "yaml: scalar text is not valid UTF-8"},
      {bad_anchor, "yaml: invalid anchor name \"a b\""},
      {bad_alias, "yaml: invalid alias name \"\""},
      {bad_comment, "yaml: comment text cannot be written"},
      {deep, "yaml: nesting deeper than 1000 levels"},
      {nested_document, "yaml: a document node inside a document"},
  };
  for (const Case& c : cases) {
    auto text = Emit(c.node);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), c.message);
  }
}

TEST(YamlEmitTest, CommentsMadeInCodeAreWritten) {
  Node key = NewScalar("cli");
  key.head_comment = "settings of the command line";  // "# " is added
  // This comment already begins with "#" and is written as given, in contrast to the head comment
  // above, which lacks the sign.
  key.foot_comment = "# end of cli";
  Node value = NewMapping();
  value.content.push_back(NewScalar("a"));
  Node a = NewScalar("1", kIntTag);
  // Set on the value, not on the key a, matching where Parse puts a comment that follows a value
  // on its line.
  a.line_comment = "# one";
  value.content.push_back(std::move(a));
  Node root = NewMapping();
  root.content.push_back(std::move(key));
  root.content.push_back(std::move(value));
  root.content.push_back(NewScalar("next"));
  root.content.push_back(NewScalar("x"));
  Node doc = NewDocument(std::move(root));
  doc.head_comment = "# header";
  auto text = Emit(doc);
  ASSERT_TRUE(text);
  // The foot comment is on the key cli but comes out after its whole value, back at the key's own
  // indentation. The blank line after it keeps it from being read as the head of next, and the one
  // after "# header" keeps that comment apart from the head of cli.
  EXPECT_EQ(*text,
            "# header\n\n"
            "# settings of the command line\n"
            "cli:\n"
            "    a: 1 # one\n"
            "# end of cli\n"
            "\n"
            "next: x\n");
  // Reading the text and writing it again must give the same layout, so comments made in code end
  // up in places that the reader also understands.
  EXPECT_EQ(RoundTrip(*text), *text);
}

}  // namespace
}  // namespace dral::yaml
