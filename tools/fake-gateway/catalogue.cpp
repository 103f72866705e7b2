/*
 * Supplies lists of model IDs: a fixed one made of two constant tables, and a numbered one of any
 * requested length. Both functions return a fresh vector, so a caller may change its copy without
 * touching the tables.
 */
#include "catalogue.h"

#include <cstdio>

namespace fake {
namespace {

// The order of the entries is the order DefaultModelIds returns, so a new ID belongs at its
// catalogue position. Spelling and letter case matter too: several models appear under more than
// one ID.
const char* const kCatalogue[] = {
    // SCNet
    "Qwen3-235B-A22B",
    "Qwen3-30B-A3B",
    "Qwen3-30B-A3B-Instruct-2507",
    "Qwen3-235B-A22B-Thinking-2507",
    "DeepSeek-R1-0528",
    "DeepSeek-R1-Distill-Qwen-32B",
    "DeepSeek-R1-Distill-Qwen-7B",
    "DeepSeek-R1-Distill-Llama-70B",
    "Qwen3-Coder-480B-A35B-Instruct",
    "DeepSeek-V3.2",
    "QwQ-32B",
    "MiniMax-M2",
    "MiniMax-M2.5",
    "MiniMax-M2.5-Tencent",
    "MiniMax-M2.5-ZD",
    "MiniMax-M2.5-VIP",
    "OCR",
    "Qwen3-Embedding-8B",
    // SiliconFlow
    "Qwen/Qwen3.5-397B-A17B",
    "Qwen/Qwen3.5-122B-A10B",
    "Qwen/Qwen3.5-35B-A3B",
    "Qwen/Qwen3.5-27B",
    "Qwen/Qwen3.5-9B",
    "Pro/moonshotai/Kimi-K2.5",
    "moonshotai/Kimi-K2-Thinking",
    "Pro/moonshotai/Kimi-K2-Instruct-0905",
    "Pro/zai-org/GLM-5",
    "Pro/zai-org/GLM-4.7",
    "Pro/MiniMaxAI/MiniMax-M2.5",
    "stepfun-ai/Step-3.5-Flash",
    "Qwen/Qwen3-Coder-480B-A35B-Instruct",
    "Qwen/Qwen3-Coder-30B-A3B-Instruct",
    "Pro/deepseek-ai/DeepSeek-V3.2",
    "Pro/deepseek-ai/DeepSeek-V3",
    "Pro/deepseek-ai/DeepSeek-R1",
    "Qwen/QwQ-32B",
    "deepseek-ai/DeepSeek-R1-Distill-Qwen-32B",
    "Qwen/Qwen3-VL-235B-A22B-Instruct",
    "Qwen/Qwen3-VL-32B-Instruct",
    "Qwen/Qwen2.5-VL-72B-Instruct",
    "PaddlePaddle/PaddleOCR-VL",
    // NVIDIA
    "z-ai/glm5",
    "z-ai/glm4.7",
    "minimaxai/minimax-m2.5",
    "minimaxai/minimax-m2.1",
    "meta/llama-3.3-70b-instruct",
    "meta/llama-3.1-70b-instruct",
    "qwen/qwen3.5-397b-a17b",
    "qwen/qwen3-coder-480b-a35b-instruct",
    "mistralai/mistral-medium-3-instruct",
    // CTYUN
    "06b788a9218d4a5b905e5681c2f4e721",
    "e8ffc9d7e2b34a7487b30d6682207376",
    "64badd7229504be5a44123367666a51f",
    "4bd107bff85941239e27b1509eccfe98",
    "d4432662ebed421890bf8fe60e400439",
    "b0d79f4a19bb4fa8a71745fff38325a4",
    "3d1c69eb6e1d40f186124b98141e64fd",
    // DashScope
    "qwen3.5-plus",
    "qwen3-max-2026-01-23",
    "qwen3-coder-next",
    "qwen3-coder-plus",
    "glm-5",
    "glm-4.7",
    "kimi-k2.5",
    // Gemini
    "gemini-2.5-flash",
    "gemini-2.0-flash",
    "gemini-1.5-pro",
};

// Not in the catalogue: their provider is guessed from the ID (or unknown).
const char* const kUncatalogued[] = {"gpt-4o", "claude-3-5-sonnet", "mystery-model"};

// Adding or removing a catalogue entry breaks the build until this number is changed as well. The
// uncatalogued IDs are not counted.
static_assert(sizeof(kCatalogue) / sizeof(kCatalogue[0]) == 67);

}  // namespace

std::vector<std::string> DefaultModelIds() {
  std::vector<std::string> ids(std::begin(kCatalogue), std::end(kCatalogue));
  // Appended last so that the first 67 positions still match the catalogue; with these three the
  // list has 70 entries.
  ids.insert(ids.end(), std::begin(kUncatalogued), std::end(kUncatalogued));
  return ids;
}

std::vector<std::string> GeneratedModelIds(long long count) {
  std::vector<std::string> ids;
  // A negative count would turn into a huge unsigned size and make reserve throw. With this guard,
  // zero or less simply yields an empty list, since the loop does not run either.
  ids.reserve(count > 0 ? count : 0);
  // Large enough for any count: 10 characters of prefix, up to 19 digits and the terminator make
  // 30.
  char buf[32];
  for (long long i = 1; i <= count; ++i) {
    // Six digits is a minimum. ID 1000000 gets seven digits and is not cut, but from there on
    // sorting by text no longer matches numeric order.
    std::snprintf(buf, sizeof buf, "gen-model-%06lld", i);
    ids.emplace_back(buf);
  }
  return ids;
}

}  // namespace fake
