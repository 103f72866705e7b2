/*
 * Checks the edit distance by itself, then the suggestions built for a mistyped command on a
 * SampleTree extended by hand. A name is suggested when it is close to the typed word or starts
 * with it, ignoring case.
 */
#include "platform/cli/suggest.h"

#include <gtest/gtest.h>

#include "sample_tree.h"

namespace tolvex::cli {
namespace {

using testing::SampleTree;

// Swapped neighbours cost two edits, as in "list" and "lsit". The Chinese pair differs in one
// character of several bytes and counts as one.
TEST(EditDistanceTest, CountsSingleCodePointEdits) {
  struct Case {
    std::string a, b;
    std::size_t want;
  } cases[] = {
      {"", "", 0},     {"list", "list", 0},     {"lst", "list", 1},       {"list", "lsit", 2},
      {"", "abc", 3},  {"call", "clal", 2},     {"kitten", "sitting", 3}, {"列出", "列表", 1},
      {"ab", "ba", 2}, {"call-all", "call", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    // The distance must not depend on the order of its arguments.
    EXPECT_EQ(EditDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

std::string Names(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + ";";
  return out;
}

// "lisxyz" is three edits from "list" and gets nothing, while "c" matches two names as a prefix.
TEST(SuggestionsForTest, CloseOrPrefixedVisibleCommandsInOrderOfAdding) {
  SampleTree t;
  auto completion = std::make_unique<Command>("completion", "c");
  auto sub = std::make_unique<Command>("bash", "b");
  // Gives `completion` a child that can run, since it has no body of its own.
  sub->run = [](Command&, const std::vector<std::string>&) { return 0; };
  completion->AddCommand(std::move(sub));
  t.root->AddCommand(std::move(completion));
  auto help = std::make_unique<Command>("help", "h");
  help->run = [](Command&, const std::vector<std::string>&) { return 0; };
  t.root->AddCommand(std::move(help));

  struct Case {
    std::string typed, want;
  } cases[] = {
      {"lst", "list;"}, {"LIST", "list;"}, {"Lisst", "list;"},      {"c", "call;completion;"},
      {"CAL", "call;"}, {"cal", "call;"},  {"comp", "completion;"}, {"xyz", ""},
      {"hel", ""},     // help is never suggested
      {"secre", ""},   // nor is a hidden command
      {"lisxyz", ""},  // three edits, no prefix
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(SuggestionsFor(*t.root, c.typed)), c.want) << c.typed;
  }
  EXPECT_EQ(SuggestionBlock(*t.root, "lst"), "\n\nDid you mean this?\n\tlist\n");
  EXPECT_EQ(SuggestionBlock(*t.root, "xyz"), "");
}

}  // namespace
}  // namespace tolvex::cli
