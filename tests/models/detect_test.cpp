#include "models/detect.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex::models {
namespace {

struct Case {
  std::string id;
  std::string want;
};

TEST(DetectProviderTest, FindsProviderOfCatalogueIds) {
  const Case cases[] = {
      {"QwQ-32B", "qwen"},
      {"PaddlePaddle/PaddleOCR-VL", "baidu"},
      {"z-ai/glm5", "zhipu"},
      {"kimi-k2.5", "moonshot"},
      {"stepfun-ai/Step-3.5-Flash", "stepfun"},
      {"gemini-1.5-pro", "google"},
      {"OCR", "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(detectProvider(c.id), c.want) << c.id;
}

TEST(DetectProviderTest, EveryKeywordDecidesItsProvider) {
  const Case cases[] = {
      {"GPT-4o", "openai"},
      {"o1-preview", "openai"},
      {"O3-MINI", "openai"},
      {"text-embedding-3-small", "openai"},
      {"Claude-3-5-Sonnet", "anthropic"},
      {"models/Gemini-Ultra", "google"},
      {"PaLM-2", "google"},
      {"Qwen-Max", "qwen"},
      {"QWQ-Plus", "qwen"},
      {"DeepSeek-Chat", "deepseek"},
      {"Llama-3", "meta"},
      {"Mistral-Large", "mistral"},
      {"Mixtral-8x7B", "mistral"},
      {"GLM-4", "zhipu"},
      {"ChatGLM3-6B", "zhipu"},
      {"KIMI-latest", "moonshot"},
      {"MiniMax-Text-01", "minimax"},
      {"ERNIE-4.0", "baidu"},
      {"paddle-x", "baidu"},
      {"Step-2", "stepfun"},
      {"Yi-Large", "yi"},
      {"Doubao-Pro", "doubao"},
      {"Skylark-Pro", "doubao"},
  };
  for (const Case& c : cases) EXPECT_EQ(detectProvider(c.id), c.want) << c.id;
}

TEST(DetectProviderTest, KeywordsMatchAnywhereButNeedTheirPunctuation) {
  const Case cases[] = {
      {"", "unknown"},         {"mystery-model", "unknown"},
      {"gpt4", "unknown"},                          // "gpt-" needs its hyphen
      {"yi", "unknown"},                            // so does "yi-"
      {"my-yi-model", "yi"},   {"foo1", "openai"},  // short keywords hide inside longer words
      {"footstep", "stepfun"}, {"06b788a9218d4a5b905e5681c2f4e721", "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(detectProvider(c.id), c.want) << c.id;
}

// The ID is lower-cased by the full Unicode mapping, so letters outside
// ASCII that map to ASCII still form keywords.
TEST(DetectProviderTest, LowerCasesBeyondAscii) {
  const Case cases[] = {
      {"\u212Aimi-k2", "moonshot"},  // KELVIN SIGN lower-cases to k
      {"DEEPSEEK-\u00C9T\u00C9", "deepseek"},
      {"\u0130\u0130-Q\u0174EN", "unknown"},  // W with circumflex is no w
      {"Q\u00C0WEN", "unknown"},
      {"\xff\xfeQWEN", "qwen"},  // invalid bytes are kept, not fatal
      {"通义QWEN", "qwen"},
      {"ＱＷＥＮ", "unknown"},         // full-width letters stay full-width
      {"K\u0130M\u0130", "moonshot"},  // dotted capital I lower-cases to i
  };
  for (const Case& c : cases) EXPECT_EQ(detectProvider(c.id), c.want) << c.id;
}

// Long IDs take a different path from short ones; both must agree.
TEST(DetectProviderTest, LongIdsDetectLikeShortOnes) {
  const std::string pad(300, 'x');
  const Case cases[] = {
      {pad + "QWEN", "qwen"},
      {"Claude" + pad, "anthropic"},
      {pad, "unknown"},
      {std::string(252, 'x') + "QWEN", "qwen"},
      {std::string(253, 'x') + "QWEN", "qwen"},
      {std::string(253, 'x') + "QWE", "unknown"},
      {pad + "\u212AIMI", "moonshot"},
  };
  for (const Case& c : cases) EXPECT_EQ(detectProvider(c.id), c.want) << c.id.size();
}

// An ID that holds keywords of several providers is decided by the table's
// fixed order, the same way on every call.
TEST(DetectProviderTest, SeveralProvidersResolveByTableOrder) {
  const Case cases[] = {
      {"DeepSeek-R1-Distill-Llama-70B", "deepseek"},
      {"DeepSeek-R1-Distill-Qwen-32B", "qwen"},
      {"claude-vs-gpt-4", "openai"},
      {"llama-mistral-merge", "meta"},
  };
  for (const Case& c : cases) {
    const std::string_view first = detectProvider(c.id);
    EXPECT_EQ(first, c.want) << c.id;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(detectProvider(c.id), first) << c.id;
  }
}

TEST(DetectCompanyTest, MapsEveryProviderKeyExactly) {
  const Case cases[] = {
      {"openai", "OpenAI"},      {"anthropic", "Anthropic"},
      {"google", "Google"},      {"qwen", "阿里巴巴"},
      {"deepseek", "DeepSeek"},  {"meta", "Meta"},
      {"mistral", "Mistral AI"}, {"zhipu", "智谱AI"},
      {"moonshot", "月之暗面"},  {"minimax", "MiniMax"},
      {"baidu", "百度"},         {"stepfun", "阶跃星辰"},
      {"yi", "零一万物"},        {"doubao", "字节跳动"},
      {"paddle", "百度"},        {"unknown", "unknown"},
      {"", "unknown"},           {"Qwen", "unknown"},
      {"qwen ", "unknown"},      {"open", "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(detectCompany(c.id), c.want) << c.id;
}

}  // namespace
}  // namespace tolvex::models
