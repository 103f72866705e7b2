/*
 * Tests the model catalogue from its built-in rows to the records it hands out. BuiltinTables
 * holds the rows by channel, LoadMetadata builds a catalogue from them, and GetModelInfo answers
 * an ID with a copy of its record or, on a miss, with a fallback whose provider is detected from
 * the ID. The first tests check the table itself, the next ones compare lookups with it and with
 * records written out by hand. The last ones fill an empty catalogue through the peer class, to
 * see how add completes and replaces records.
 */
#include "models/metadata.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/builtin_table.h"
#include "models/detect.h"
#include "models/model_info_print.h"

namespace tolvex::models {

// Reaches the private construction path so that add() can be tested on
// records the built-in table does not have.
class MetadataTestPeer {
 public:
  // The peer stands outside the unnamed namespace below because access to private members is
  // granted to one named class; a class of the same name in there would be a different type.
  static Metadata Empty() { return Metadata(); }
  static void Add(Metadata* m, std::string_view channel, std::vector<ModelInfo> list) {
    m->add(channel, std::move(list));
  }
};

namespace {

using Caps = std::vector<std::string>;

// The record expected for an ID that the catalogue lacks. The caller states the provider instead
// of asking detectProvider, so a wrong detection shows up as a difference. Capabilities are
// absent, which is not the same as an empty list.
ModelInfo Fallback(std::string id, std::string provider) {
  return ModelInfo{std::move(id), std::move(provider), "unknown", "unknown", "", std::nullopt};
}

std::vector<std::string> AllBuiltinIds() {
  std::vector<std::string> ids;
  for (const ChannelTable& t : BuiltinTables()) {
    for (const ModelInfo& r : t.Rows) ids.push_back(r.ID);
  }
  return ids;
}

TEST(BuiltinTableTest, ChannelsInInsertionOrderWithTheirRowCounts) {
  // Pairs in a vector and not a map, so that the order of the channels is compared as well as the
  // counts, which add up to 67.
  const std::vector<std::pair<std::string, std::size_t>> want = {
      {"SCNet", 18}, {"SiliconFlow", 23}, {"NVIDIA", 9},
      {"CTYUN", 7},  {"DashScope", 7},    {"Gemini", 3},
  };
  std::vector<std::pair<std::string, std::size_t>> got;
  for (const ChannelTable& t : BuiltinTables()) got.emplace_back(t.Channel, t.Rows.size());
  EXPECT_EQ(got, want);
}

TEST(BuiltinTableTest, RowsAreConsistent) {
  const std::set<std::string> tags = {"chat", "long-context", "reasoning",
                                      "code", "vision",       "embedding"};
  for (const ChannelTable& t : BuiltinTables()) {
    // CTYUN identifies its models by hex strings that say nothing about them, so its rows carry a
    // description and no tags. In the other channels it is the reverse, and the comparisons with
    // !opaque below check both directions.
    const bool opaque = t.Channel == "CTYUN";
    for (const ModelInfo& r : t.Rows) {
      // The channel is named once, on the table, and add writes it into each record on loading.
      EXPECT_TRUE(r.Channel.empty()) << r.ID;
      EXPECT_FALSE(r.Provider.empty()) << r.ID;
      // A stored company is always the company table's name for the provider.
      EXPECT_EQ(r.Company, detectCompany(r.Provider)) << r.ID;
      EXPECT_EQ(r.Description.empty(), !opaque) << r.ID;
      EXPECT_EQ(r.Capabilities.has_value(), !opaque) << r.ID;
      if (r.Capabilities) {
        // A list that is present has to hold something; a row without known tags uses nullopt
        // instead.
        EXPECT_FALSE(r.Capabilities->empty()) << r.ID;
        for (const std::string& cap : *r.Capabilities) EXPECT_EQ(tags.count(cap), 1u) << r.ID;
      }
    }
  }
}

TEST(LoadMetadataTest, HoldsEveryRowUnderItsOwnChannel) {
  const Metadata m = LoadMetadata();
  // An ID stored twice would be counted once here, and its earlier record would be lost on
  // loading. 67 distinct IDs, the same as the sum of the row counts, show that no two rows
  // collide.
  std::set<std::string> distinct;
  std::map<std::string, int> perChannel;
  for (const ChannelTable& t : BuiltinTables()) {
    for (const ModelInfo& r : t.Rows) {
      distinct.insert(r.ID);
      const ModelInfo got = m.GetModelInfo(r.ID);
      // Counted by the channel the lookup returned, not by the table being walked, so a record
      // filed under the wrong channel shifts two counts.
      ++perChannel[got.Channel];
      // The row with its channel filled in is the whole expected record, because stored rows
      // already have a provider and a company and add leaves those alone.
      ModelInfo want = r;
      want.Channel = std::string(t.Channel);
      EXPECT_EQ(got, want) << r.ID;
    }
  }
  EXPECT_EQ(distinct.size(), 67u);
  const std::map<std::string, int> wantPerChannel = {
      {"SCNet", 18}, {"SiliconFlow", 23}, {"NVIDIA", 9},
      {"CTYUN", 7},  {"DashScope", 7},    {"Gemini", 3},
  };
  EXPECT_EQ(perChannel, wantPerChannel);
}

TEST(LoadMetadataTest, SampleRowsCarryAllTheirFields) {
  // Written out by hand, since the test above compares the catalogue with the table and would not
  // notice a mistake in the table itself. PaddleOCR-VL keeps its stored provider paddle, where
  // detection from the ID would give baidu.
  const ModelInfo want[] = {
      {"Qwen3-235B-A22B", "qwen", "SCNet", "阿里巴巴", "", Caps{"chat", "long-context"}},
      {"DeepSeek-R1-Distill-Llama-70B", "deepseek", "SCNet", "DeepSeek", "", Caps{"chat"}},
      {"Qwen3-Embedding-8B", "qwen", "SCNet", "阿里巴巴", "", Caps{"embedding"}},
      {"Pro/moonshotai/Kimi-K2.5", "moonshot", "SiliconFlow", "月之暗面", "", Caps{"chat"}},
      {"stepfun-ai/Step-3.5-Flash", "stepfun", "SiliconFlow", "阶跃星辰", "", Caps{"chat"}},
      {"Qwen/Qwen2.5-VL-72B-Instruct", "qwen", "SiliconFlow", "阿里巴巴", "",
       Caps{"chat", "vision"}},
      {"PaddlePaddle/PaddleOCR-VL", "paddle", "SiliconFlow", "百度", "", Caps{"vision"}},
      {"meta/llama-3.1-70b-instruct", "meta", "NVIDIA", "Meta", "", Caps{"chat"}},
      {"mistralai/mistral-medium-3-instruct", "mistral", "NVIDIA", "Mistral AI", "", Caps{"chat"}},
      {"e8ffc9d7e2b34a7487b30d6682207376", "qwen", "CTYUN", "阿里巴巴", "Qwen3-Coder-480B",
       std::nullopt},
      {"d4432662ebed421890bf8fe60e400439", "deepseek", "CTYUN", "DeepSeek", "DeepSeek-V3.2",
       std::nullopt},
      {"b0d79f4a19bb4fa8a71745fff38325a4", "qwen", "CTYUN", "阿里巴巴", "Qwen-VL", std::nullopt},
      {"qwen3-coder-plus", "qwen", "DashScope", "阿里巴巴", "", Caps{"chat", "code"}},
      {"glm-4.7", "zhipu", "DashScope", "智谱AI", "", Caps{"chat"}},
      {"gemini-1.5-pro", "google", "Gemini", "Google", "", Caps{"chat", "vision", "long-context"}},
  };
  const Metadata m = LoadMetadata();
  for (const ModelInfo& w : want) EXPECT_EQ(m.GetModelInfo(w.ID), w) << w.ID;
}

TEST(GetModelInfoTest, EdgeCasesOfTheLookup) {
  const Metadata m = LoadMetadata();
  // Lookup is by the exact bytes of the ID: another case, a trailing space or a missing last
  // letter is a miss. The fallback still finds qwen in "Qwen3-235B-A22B ", but loses the channel,
  // company and tags of the stored record.
  const struct {
    std::string id;
    ModelInfo want;
  } cases[] = {
      // Same model on two channels, told apart only by case.
      {"Qwen/Qwen3.5-397B-A17B",
       {"Qwen/Qwen3.5-397B-A17B", "qwen", "SiliconFlow", "阿里巴巴", "",
        Caps{"chat", "long-context"}}},
      {"qwen/qwen3.5-397b-a17b",
       {"qwen/qwen3.5-397b-a17b", "qwen", "NVIDIA", "阿里巴巴", "", Caps{"chat", "long-context"}}},
      // A case-different ID is a miss, and keeps its own case.
      {"qwen3-235b-a22b", Fallback("qwen3-235b-a22b", "qwen")},
      {"QWQ-32B", Fallback("QWQ-32B", "qwen")},
      // The stored provider wins over detection, which finds nothing here.
      {"OCR", {"OCR", "paddle", "SCNet", "百度", "", Caps{"vision"}}},
      {"ocr", Fallback("ocr", "unknown")},
      {"06b788a9218d4a5b905e5681c2f4e721",
       {"06b788a9218d4a5b905e5681c2f4e721", "qwen", "CTYUN", "阿里巴巴", "Qwen3-235B-A22B",
        std::nullopt}},
      {"", Fallback("", "unknown")},
      // Near misses of stored IDs.
      {"Qwen3-235B-A22B ", Fallback("Qwen3-235B-A22B ", "qwen")},
      {"Qwen3-235B-A22", Fallback("Qwen3-235B-A22", "qwen")},
  };
  for (const auto& c : cases) EXPECT_EQ(m.GetModelInfo(c.id), c.want) << c.id;
}

// A fallback record never takes the company table's name, even when a
// provider was detected.
TEST(GetModelInfoTest, FallbackDetectsProviderButNotCompany) {
  const Metadata m = LoadMetadata();
  // For gpt-4o the provider is openai, which detectCompany would map to OpenAI, yet the company
  // stays "unknown". Paddle-Lite gives baidu, although stored rows use paddle.
  const struct {
    std::string id, provider;
  } cases[] = {
      {"gpt-4o", "openai"},
      {"o3-mini", "openai"},
      {"text-embedding-3-small", "openai"},
      {"claude-3-5-sonnet", "anthropic"},
      {"QwQ-Plus", "qwen"},
      {"yi-large", "yi"},
      {"ERNIE-4.0", "baidu"},
      {"skylark-pro", "doubao"},
      {"mystery-model", "unknown"},
      {"Paddle-Lite", "baidu"},
  };
  for (const auto& c : cases) EXPECT_EQ(m.GetModelInfo(c.id), Fallback(c.id, c.provider)) << c.id;
}

TEST(GetModelInfoTest, ReturnsACopy) {
  const Metadata m = LoadMetadata();
  ModelInfo got = m.GetModelInfo("gemini-2.0-flash");
  got.Channel = "changed";
  // Needs a model that has tags, as the optional is dereferenced unchecked. Changing the list as
  // well as a string shows that the copy shares no storage with the catalogue.
  got.Capabilities->push_back("code");
  EXPECT_EQ(m.GetModelInfo("gemini-2.0-flash"), (ModelInfo{"gemini-2.0-flash", "google", "Gemini",
                                                           "Google", "", Caps{"chat", "vision"}}));
}

TEST(LoadMetadataTest, EachCallBuildsAnIndependentCatalogue) {
  const Metadata a = LoadMetadata();
  Metadata b = LoadMetadata();
  // This comparison has to come before the Add below, after which the two catalogues differ on
  // OCR.
  for (const std::string& id : AllBuiltinIds())
    EXPECT_EQ(a.GetModelInfo(id), b.GetModelInfo(id)) << id;
  MetadataTestPeer::Add(&b, "Elsewhere", {{"OCR", "", "", "", "", std::nullopt}});
  EXPECT_EQ(b.GetModelInfo("OCR").Channel, "Elsewhere");
  EXPECT_EQ(a.GetModelInfo("OCR").Channel, "SCNet");
  // A third load shows that the change to b did not reach the table from which catalogues are
  // built.
  EXPECT_EQ(LoadMetadata().GetModelInfo("OCR").Channel, "SCNet");
}

// The provider is settled first and the company then follows from it. QwQ-Max has neither, so it
// gets qwen and from that 阿里巴巴, and its channel "Other" is overwritten. gpt-5 keeps "custom",
// which no company belongs to, so its company becomes "unknown" and not OpenAI. kimi-x has both
// fields and keeps them, though its ID alone would give moonshot.
TEST(AddTest, SetsChannelAndFillsOnlyEmptyProviderAndCompany) {
  Metadata m = MetadataTestPeer::Empty();
  MetadataTestPeer::Add(&m, "Mine",
                        {
                            {"QwQ-Max", "", "Other", "", "", std::nullopt},
                            {"gpt-5", "custom", "", "", "d", Caps{"chat"}},
                            {"glm-9", "", "", "Acme", "", std::nullopt},
                            {"plain", "", "", "", "", std::nullopt},
                            {"kimi-x", "paddle", "", "Someone", "", Caps{"code"}},
                        });
  const ModelInfo want[] = {
      {"QwQ-Max", "qwen", "Mine", "阿里巴巴", "", std::nullopt},
      {"gpt-5", "custom", "Mine", "unknown", "d", Caps{"chat"}},
      {"glm-9", "zhipu", "Mine", "Acme", "", std::nullopt},
      {"plain", "unknown", "Mine", "unknown", "", std::nullopt},
      {"kimi-x", "paddle", "Mine", "Someone", "", Caps{"code"}},
  };
  for (const ModelInfo& w : want) EXPECT_EQ(m.GetModelInfo(w.ID), w) << w.ID;
}

TEST(AddTest, LaterRecordWinsUnderTheSameId) {
  Metadata m = MetadataTestPeer::Empty();
  // The ID x appears twice in one list, so the rule is tried within a single call as well as
  // between two calls.
  MetadataTestPeer::Add(&m, "First",
                        {
                            {"x", "a", "", "A", "one", std::nullopt},
                            {"x", "b", "", "B", "two", std::nullopt},
                            {"y", "c", "", "C", "", std::nullopt},
                        });
  EXPECT_EQ(m.GetModelInfo("x"), (ModelInfo{"x", "b", "First", "B", "two", std::nullopt}));
  // The new record replaces the old one whole, channel and tags included; nothing is merged. The
  // record of x, which this call does not name, stays in its first channel.
  MetadataTestPeer::Add(&m, "Second", {{"y", "d", "", "D", "", Caps{"chat"}}});
  EXPECT_EQ(m.GetModelInfo("y"), (ModelInfo{"y", "d", "Second", "D", "", Caps{"chat"}}));
  EXPECT_EQ(m.GetModelInfo("x").Channel, "First");
}

TEST(AddTest, EmptyCatalogueAnswersWithFallbacks) {
  const Metadata m = MetadataTestPeer::Empty();
  // This ID is a built-in one, but those rows enter a catalogue through LoadMetadata, so here it
  // is a miss and its channel and company are "unknown".
  EXPECT_EQ(m.GetModelInfo("Qwen3-235B-A22B"), Fallback("Qwen3-235B-A22B", "qwen"));
}

}  // namespace
}  // namespace tolvex::models
