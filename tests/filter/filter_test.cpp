/*
 * Tests Matches, which holds a model record against up to three criteria: provider, channel and
 * company. The fixture looks records up in a freshly loaded catalogue, and most of its tests
 * compare the set of IDs that pass with a fixed set, so a record too many fails as surely as one
 * too few. The last test needs no catalogue: it builds two records by hand and tries the
 * comparison rule itself on them.
 */
#include "filter/filter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "models/builtin_table.h"
#include "models/metadata.h"
#include "models/model_info_print.h"

namespace tolvex::filter {
namespace {

using models::ModelInfo;

std::string Describe(const Options& o) {
  return "{Provider=\"" + o.Provider + "\" Channel=\"" + o.Channel + "\" Company=\"" + o.Company +
         "\"}";
}

// Every record the commands may see: the 67 built-in ones and a few misses.
class MatchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const models::ChannelTable& t : models::BuiltinTables()) {
      // Records come from GetModelInfo and not straight from the table, whose rows leave Channel
      // empty; on raw rows no channel criterion could match.
      for (const ModelInfo& r : t.Rows) builtin_.push_back(catalogue_.GetModelInfo(r.ID));
    }
    // IDs the catalogue lacks. The second is a stored ID in lower case: a miss by exact lookup,
    // yet its provider is still detected as qwen, so the channel criterion alone keeps it out of
    // the Qwen rows on SCNet.
    for (const char* id : {"gpt-4o", "qwen3-235b-a22b", "mystery-model", ""}) {
      fallbacks_.push_back(catalogue_.GetModelInfo(id));
    }
  }

  // IDs of the records, built-in and fallback, that pass opts.
  std::set<std::string> Passing(const Options& opts, bool withFallbacks) const {
    // IDs that differ in case stay two entries, so the lower-case fallback cannot hide behind the
    // built-in Qwen3-235B-A22B.
    std::set<std::string> ids;
    for (const ModelInfo& m : builtin_) {
      if (Matches(m, opts)) ids.insert(m.ID);
    }
    if (withFallbacks) {
      for (const ModelInfo& m : fallbacks_) {
        if (Matches(m, opts)) ids.insert(m.ID);
      }
    }
    return ids;
  }

  models::Metadata catalogue_ = models::LoadMetadata();
  std::vector<ModelInfo> builtin_;
  std::vector<ModelInfo> fallbacks_;
};

TEST_F(MatchesTest, EmptyCriteriaPassEverything) {
  for (const ModelInfo& m : builtin_) EXPECT_TRUE(Matches(m, Options{})) << m.ID;
  for (const ModelInfo& m : fallbacks_) EXPECT_TRUE(Matches(m, Options{})) << m.ID;
}

TEST_F(MatchesTest, QwenOnScnetIsSevenRows) {
  const std::set<std::string> want = {
      "Qwen3-235B-A22B",
      "Qwen3-30B-A3B",
      "Qwen3-30B-A3B-Instruct-2507",
      "Qwen3-235B-A22B-Thinking-2507",
      "Qwen3-Coder-480B-A35B-Instruct",
      "QwQ-32B",
      "Qwen3-Embedding-8B",
  };
  EXPECT_EQ(Passing({"qwen", "SCNet", ""}, true), want);
  EXPECT_EQ(Passing({"QWEN", "scnet", ""}, true), want);
}

// Equality proves two things at once: each fallback has the channel "unknown", and no built-in
// record has it.
TEST_F(MatchesTest, UnknownChannelSelectsExactlyTheFallbacks) {
  std::set<std::string> want;
  for (const ModelInfo& m : fallbacks_) want.insert(m.ID);
  EXPECT_EQ(Passing({"", "unknown", ""}, true), want);
  EXPECT_EQ(Passing({"", "UNKNOWN", ""}, true), want);
}

TEST_F(MatchesTest, ChannelCriterionIgnoresCase) {
  const std::set<std::string> ctyun = {
      "06b788a9218d4a5b905e5681c2f4e721", "e8ffc9d7e2b34a7487b30d6682207376",
      "64badd7229504be5a44123367666a51f", "4bd107bff85941239e27b1509eccfe98",
      "d4432662ebed421890bf8fe60e400439", "b0d79f4a19bb4fa8a71745fff38325a4",
      "3d1c69eb6e1d40f186124b98141e64fd",
  };
  EXPECT_EQ(Passing({"", "ctyun", ""}, true), ctyun);
  EXPECT_EQ(Passing({"", "Gemini", ""}, true),
            (std::set<std::string>{"gemini-2.5-flash", "gemini-2.0-flash", "gemini-1.5-pro"}));
  // A prefix of CTYUN is no match, as the whole name must be equal.
  EXPECT_EQ(Passing({"", "CT", ""}, true), std::set<std::string>{});
}

TEST_F(MatchesTest, CompanyCriterionComparesTheDisplayName) {
  // Both records store the provider paddle, and neither ID holds the company's name, so the
  // Company field alone decides.
  EXPECT_EQ(Passing({"", "", "百度"}, true),
            (std::set<std::string>{"OCR", "PaddlePaddle/PaddleOCR-VL"}));
  EXPECT_EQ(Passing({"", "", "mistral ai"}, true),
            std::set<std::string>{"mistralai/mistral-medium-3-instruct"});
  EXPECT_EQ(Passing({"", "", "Mistral"}, true), std::set<std::string>{});
}

TEST(MatchesCaseTest, WholeStringEqualityUnderCaseFolding) {
  const ModelInfo qwen{"Qwen3-30B-A3B", "qwen", "SCNet", "阿里巴巴", "", std::nullopt};
  const ModelInfo miss{"gpt-4o", "openai", "unknown", "unknown", "", std::nullopt};
  // Criteria are joined by "and": {"qwen", "NVIDIA", "阿里巴巴"} fails on the channel although the
  // other two agree.
  const struct {
    const ModelInfo& model;
    Options opts;
    bool want;
  } cases[] = {
      {qwen, {"QWEN", "", ""}, true},
      {qwen, {"qwe", "", ""}, false},
      {qwen, {"qwenx", "", ""}, false},
      {qwen, {" qwen", "", ""}, false},
      {qwen, {"", "\u017Fcnet", ""}, true},  // LONG S folds to s
      {qwen, {"", "SCNet", "阿里巴巴"}, true},
      {qwen, {"qwen", "SCNet", "阿里"}, false},
      {qwen, {"deepseek", "SCNet", "阿里巴巴"}, false},
      {qwen, {"qwen", "NVIDIA", "阿里巴巴"}, false},
      {qwen, {"Qwen", "scNET", "阿里巴巴"}, true},
      {miss, {"OpenAI", "unknown", "unknown"}, true},
      {miss, {"openai", "unknown", "OpenAI"}, false},  // fallbacks have no company name
      {miss, {"unknown", "", ""}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Matches(c.model, c.opts), c.want) << c.model.ID << " " << Describe(c.opts);
  }
}

}  // namespace
}  // namespace tolvex::filter
