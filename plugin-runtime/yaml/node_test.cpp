/*
 * Checks that Node copies are deep and complete, and that a tree 200,000 levels deep can be copied
 * and destroyed without using up the call stack.
 */
#include "plugin-runtime/yaml/node.h"

#include <gtest/gtest.h>

namespace dral::yaml {
namespace {

// A chain far deeper than any parsed tree: copying and destroying it must not
// recurse.
TEST(NodeTest, DeepTreesCopyAndDestroyWithoutRecursion) {
  Node root = NewSequence();
  Node* tip = &root;
  for (int i = 0; i < 200000; ++i) {
    tip->content.push_back(NewSequence());
    // The pointer stays valid because each content vector on the chain gets exactly one element
    // and never grows again.
    tip = &tip->content.back();
  }
  tip->content.push_back(NewScalar("leaf"));
  Node copy = root;
  const Node* walk = &copy;
  int depth = 0;
  while (!walk->content.empty()) walk = &walk->content.back(), ++depth;
  // The 200,000 sequences nested below the root plus the leaf make 200,001 steps.
  EXPECT_EQ(depth, 200001);
  EXPECT_EQ(walk->value, "leaf");
}

TEST(NodeTest, CopyIsDeepAndKeepsEveryField) {
  Node key = NewScalar("k");
  key.head_comment = "# head";
  Node value = NewScalar("v", "!local");
  value.style = Style::kTagged | Style::kSingleQuoted;
  value.anchor = "a";
  value.line = 3;
  value.column = 7;
  Node map = NewMapping();
  map.content.push_back(key);
  map.content.push_back(value);
  Node copy = map;
  // Changing the original after the copy would show up in the copy if the two shared children.
  map.content[1].value = "changed";
  ASSERT_EQ(copy.content.size(), 2u);
  EXPECT_EQ(copy.content[0].head_comment, "# head");
  const Node& v = copy.content[1];
  EXPECT_EQ(v.value, "v");
  EXPECT_EQ(v.tag, "!local");
  EXPECT_TRUE(Has(v.style, Style::kSingleQuoted));
  EXPECT_TRUE(Has(v.style, Style::kTagged));
  EXPECT_FALSE(Has(v.style, Style::kFlow));
  EXPECT_EQ(v.anchor, "a");
  EXPECT_EQ(v.line, 3);
  EXPECT_EQ(v.column, 7);
}

}  // namespace
}  // namespace dral::yaml
