/*
 * Tests Selection, which picks models by regular expressions on the ID and by capability tags.
 * Compile turns the flags into a selection or an error, and Accepts then judges one catalogue
 * record at a time. Chosen runs that whole path for a list of IDs, so a case is just flags and the
 * IDs expected back. The other tests look at the compiled result itself: when it counts as empty,
 * and how its error message reads.
 */
#include "filter/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/metadata.h"

namespace tolvex::filter {
namespace {

// The IDs of `ids` that the selection for flags accepts, joined by spaces.
std::string Chosen(const SelectionFlags& flags, const std::vector<std::string>& ids) {
  ErrorOr<Selection> s = Selection::Compile(flags);
  // The result must be checked before value() is read. A compile error comes back as text, so a
  // case that should have compiled fails its comparison and shows the reason.
  if (!s.ok()) return "error: " + s.error().message();
  const models::Metadata catalogue = models::LoadMetadata();
  std::string out;
  for (const std::string& id : ids) {
    // The IDs keep the order of the input list, so expected strings must follow the order of kIds.
    if (s.value().Accepts(catalogue.GetModelInfo(id))) out += (out.empty() ? "" : " ") + id;
  }
  return out;
}

// A mix that sets the cases apart: near-equal names, an ID with a slash, one of 32 hex digits
// whose record has no tags, gpt-4o, which the catalogue lacks, and one that ends in a multi-byte
// character.
const std::vector<std::string> kIds = {"Qwen3-235B-A22B",  "Qwen3-235B-A22B-Thinking-2507",
                                       "DeepSeek-R1-0528", "Qwen/Qwen3-VL-32B-Instruct",
                                       "gemini-1.5-pro",   "OCR",
                                       "gpt-4o",           "06b788a9218d4a5b905e5681c2f4e721",
                                       "模型-甲"};

TEST(SelectionTest, PatternsAndTagsChooseModels) {
  struct Case {
    // Rows name just the fields they set; designated initialisers must keep the declared order, so
    // Match comes before Exclude and Capabilities. With Match "Qwen" and Exclude "Thinking|VL",
    // three IDs match, two are then dropped, and Qwen3-235B-A22B is left.
    SelectionFlags flags = {};
    std::string want;
  } cases[] = {
      {{},
       "Qwen3-235B-A22B Qwen3-235B-A22B-Thinking-2507 DeepSeek-R1-0528 "
       "Qwen/Qwen3-VL-32B-Instruct gemini-1.5-pro OCR gpt-4o 06b788a9218d4a5b905e5681c2f4e721 "
       "模型-甲"},
      // Found anywhere, as grep finds a line; anchors tie it to the ends.
      {{.Match = "235B"}, "Qwen3-235B-A22B Qwen3-235B-A22B-Thinking-2507"},
      {{.Match = "^Qwen3-235B-A22B$"}, "Qwen3-235B-A22B"},
      {{.Match = "^qwen"}, ""},  // case counts
      {{.Match = "(?i)^qwen"},
       "Qwen3-235B-A22B Qwen3-235B-A22B-Thinking-2507 "
       "Qwen/Qwen3-VL-32B-Instruct"},
      {{.Match = "^[0-9a-f]{32}$"}, "06b788a9218d4a5b905e5681c2f4e721"},
      {{.Match = "甲$"}, "模型-甲"},
      {{.Match = "Qwen", .Exclude = "Thinking|VL"}, "Qwen3-235B-A22B"},
      {{.Exclude = "-"}, "OCR 06b788a9218d4a5b905e5681c2f4e721"},
      // Every tag given is required; a record without tags has none.
      {{.Capabilities = {"reasoning"}}, "Qwen3-235B-A22B-Thinking-2507 DeepSeek-R1-0528"},
      {{.Capabilities = {"chat", "vision"}}, "Qwen/Qwen3-VL-32B-Instruct gemini-1.5-pro"},
      {{.Capabilities = {"VISION", "long-context"}}, "gemini-1.5-pro"},
      {{.Capabilities = {"vision", "reasoning"}}, ""},
      {{.Match = "R1", .Capabilities = {"reasoning"}}, "DeepSeek-R1-0528"},
      {{.Capabilities = {"embedding"}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Chosen(c.flags, kIds), c.want)
        << "match=" << c.flags.Match << " exclude=" << c.flags.Exclude;
  }
}

TEST(SelectionTest, EmptyOnlyWhenNothingIsAsked) {
  EXPECT_TRUE(Selection::Compile({}).value().empty());
  EXPECT_FALSE(Selection::Compile({.Match = "x"}).value().empty());
  EXPECT_FALSE(Selection::Compile({.Exclude = "x"}).value().empty());
  // The tag has to be a known one, since Compile refuses others and there would be no value to
  // ask.
  EXPECT_FALSE(Selection::Compile({.Capabilities = {"code"}}).value().empty());
}

TEST(SelectionTest, BadPatternShowsWhereItIsWrong) {
  // The pattern is printed after two spaces and the caret line counts them too: for "a)b" the
  // fault is one column in, so the caret follows three spaces.
  struct Case {
    SelectionFlags flags = {};
    std::string want;
  } cases[] = {
      {{.Match = "Qwen(3"}, "--match 的正则表达式有误: 括号不匹配\n  Qwen(3\n       ^"},
      {{.Match = "a)b"}, "--match 的正则表达式有误: 括号不匹配\n  a)b\n   ^"},
      {{.Exclude = "[a-"}, "--exclude 的正则表达式有误: 无效的字符范围\n  [a-\n    ^"},
      {{.Match = "x{3,1}"}, "--match 的正则表达式有误: 无效的重复次数\n  x{3,1}\n       ^"},
      {{.Match = "a\\p{Nope}"},
       "--match 的正则表达式有误: 无效的 Unicode 属性\n  a\\p{Nope}\n          ^"},
      // A wide character takes two columns, so the caret stays under the fault.
      {{.Match = "模型(甲"}, "--match 的正则表达式有误: 括号不匹配\n  模型(甲\n       ^"},
      // The first bad pattern is reported, --match before --exclude.
      {{.Match = "(", .Exclude = ")"}, "--match 的正则表达式有误: 括号不匹配\n  (\n  ^"},
      {{.Capabilities = {"chat", "fast"}},
       "未知的能力标签 \"fast\" (可选: chat, reasoning, vision, code, long-context, embedding)"},
  };
  for (const auto& c : cases) {
    ErrorOr<Selection> s = Selection::Compile(c.flags);
    // An assertion and not an expectation, because error() is read next; a case that compiles ends
    // the test here.
    ASSERT_FALSE(s.ok()) << c.flags.Match << c.flags.Exclude;
    EXPECT_TRUE(s.error().Is(ErrorKind::kInvalid));
    EXPECT_EQ(s.error().message(), c.want) << c.flags.Match << c.flags.Exclude;
  }
}

}  // namespace
}  // namespace tolvex::filter
