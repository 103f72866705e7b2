#include "models/builtin_table.h"

#include <string>
#include <utility>

namespace tolvex::models {
namespace {

using Caps = std::vector<std::string>;

// Company names as the company table gives them for each provider.
constexpr const char* kAlibaba = "阿里巴巴";
constexpr const char* kDeepSeek = "DeepSeek";
constexpr const char* kMiniMax = "MiniMax";
constexpr const char* kBaidu = "百度";
constexpr const char* kMoonshot = "月之暗面";
constexpr const char* kZhipu = "智谱AI";
constexpr const char* kStepfun = "阶跃星辰";
constexpr const char* kMeta = "Meta";
constexpr const char* kMistral = "Mistral AI";
constexpr const char* kGoogle = "Google";

ModelInfo row(std::string id, std::string provider, std::string company, Caps caps) {
  return ModelInfo{std::move(id), std::move(provider), "", std::move(company), "", std::move(caps)};
}

// CTYUN names its models by opaque hex IDs; the readable name is the
// description, and the table lists no capabilities.
ModelInfo opaqueRow(std::string id, std::string provider, std::string company,
                    std::string description) {
  return ModelInfo{std::move(id),      std::move(provider),    "",
                   std::move(company), std::move(description), std::nullopt};
}

std::vector<ModelInfo> scnet() {
  return {
      row("Qwen3-235B-A22B", "qwen", kAlibaba, {"chat", "long-context"}),
      row("Qwen3-30B-A3B", "qwen", kAlibaba, {"chat"}),
      row("Qwen3-30B-A3B-Instruct-2507", "qwen", kAlibaba, {"chat"}),
      row("Qwen3-235B-A22B-Thinking-2507", "qwen", kAlibaba, {"chat", "reasoning"}),
      row("DeepSeek-R1-0528", "deepseek", kDeepSeek, {"chat", "reasoning"}),
      row("DeepSeek-R1-Distill-Qwen-32B", "deepseek", kDeepSeek, {"chat"}),
      row("DeepSeek-R1-Distill-Qwen-7B", "deepseek", kDeepSeek, {"chat"}),
      row("DeepSeek-R1-Distill-Llama-70B", "deepseek", kDeepSeek, {"chat"}),
      row("Qwen3-Coder-480B-A35B-Instruct", "qwen", kAlibaba, {"chat", "code"}),
      row("DeepSeek-V3.2", "deepseek", kDeepSeek, {"chat"}),
      row("QwQ-32B", "qwen", kAlibaba, {"chat"}),
      row("MiniMax-M2", "minimax", kMiniMax, {"chat"}),
      row("MiniMax-M2.5", "minimax", kMiniMax, {"chat"}),
      row("MiniMax-M2.5-Tencent", "minimax", kMiniMax, {"chat"}),
      row("MiniMax-M2.5-ZD", "minimax", kMiniMax, {"chat"}),
      row("MiniMax-M2.5-VIP", "minimax", kMiniMax, {"chat"}),
      row("OCR", "paddle", kBaidu, {"vision"}),
      row("Qwen3-Embedding-8B", "qwen", kAlibaba, {"embedding"}),
  };
}

std::vector<ModelInfo> siliconFlow() {
  return {
      row("Qwen/Qwen3.5-397B-A17B", "qwen", kAlibaba, {"chat", "long-context"}),
      row("Qwen/Qwen3.5-122B-A10B", "qwen", kAlibaba, {"chat", "long-context"}),
      row("Qwen/Qwen3.5-35B-A3B", "qwen", kAlibaba, {"chat"}),
      row("Qwen/Qwen3.5-27B", "qwen", kAlibaba, {"chat"}),
      row("Qwen/Qwen3.5-9B", "qwen", kAlibaba, {"chat"}),
      row("Pro/moonshotai/Kimi-K2.5", "moonshot", kMoonshot, {"chat"}),
      row("moonshotai/Kimi-K2-Thinking", "moonshot", kMoonshot, {"chat", "reasoning"}),
      row("Pro/moonshotai/Kimi-K2-Instruct-0905", "moonshot", kMoonshot, {"chat"}),
      row("Pro/zai-org/GLM-5", "zhipu", kZhipu, {"chat"}),
      row("Pro/zai-org/GLM-4.7", "zhipu", kZhipu, {"chat"}),
      row("Pro/MiniMaxAI/MiniMax-M2.5", "minimax", kMiniMax, {"chat"}),
      row("stepfun-ai/Step-3.5-Flash", "stepfun", kStepfun, {"chat"}),
      row("Qwen/Qwen3-Coder-480B-A35B-Instruct", "qwen", kAlibaba, {"chat", "code"}),
      row("Qwen/Qwen3-Coder-30B-A3B-Instruct", "qwen", kAlibaba, {"chat", "code"}),
      row("Pro/deepseek-ai/DeepSeek-V3.2", "deepseek", kDeepSeek, {"chat"}),
      row("Pro/deepseek-ai/DeepSeek-V3", "deepseek", kDeepSeek, {"chat"}),
      row("Pro/deepseek-ai/DeepSeek-R1", "deepseek", kDeepSeek, {"chat", "reasoning"}),
      row("Qwen/QwQ-32B", "qwen", kAlibaba, {"chat"}),
      row("deepseek-ai/DeepSeek-R1-Distill-Qwen-32B", "deepseek", kDeepSeek, {"chat"}),
      row("Qwen/Qwen3-VL-235B-A22B-Instruct", "qwen", kAlibaba, {"chat", "vision"}),
      row("Qwen/Qwen3-VL-32B-Instruct", "qwen", kAlibaba, {"chat", "vision"}),
      row("Qwen/Qwen2.5-VL-72B-Instruct", "qwen", kAlibaba, {"chat", "vision"}),
      row("PaddlePaddle/PaddleOCR-VL", "paddle", kBaidu, {"vision"}),
  };
}

std::vector<ModelInfo> nvidia() {
  return {
      row("z-ai/glm5", "zhipu", kZhipu, {"chat"}),
      row("z-ai/glm4.7", "zhipu", kZhipu, {"chat"}),
      row("minimaxai/minimax-m2.5", "minimax", kMiniMax, {"chat"}),
      row("minimaxai/minimax-m2.1", "minimax", kMiniMax, {"chat"}),
      row("meta/llama-3.3-70b-instruct", "meta", kMeta, {"chat"}),
      row("meta/llama-3.1-70b-instruct", "meta", kMeta, {"chat"}),
      row("qwen/qwen3.5-397b-a17b", "qwen", kAlibaba, {"chat", "long-context"}),
      row("qwen/qwen3-coder-480b-a35b-instruct", "qwen", kAlibaba, {"chat", "code"}),
      row("mistralai/mistral-medium-3-instruct", "mistral", kMistral, {"chat"}),
  };
}

std::vector<ModelInfo> ctyun() {
  return {
      opaqueRow("06b788a9218d4a5b905e5681c2f4e721", "qwen", kAlibaba, "Qwen3-235B-A22B"),
      opaqueRow("e8ffc9d7e2b34a7487b30d6682207376", "qwen", kAlibaba, "Qwen3-Coder-480B"),
      opaqueRow("64badd7229504be5a44123367666a51f", "deepseek", kDeepSeek, "DeepSeek-R1"),
      opaqueRow("4bd107bff85941239e27b1509eccfe98", "deepseek", kDeepSeek, "DeepSeek-V3"),
      opaqueRow("d4432662ebed421890bf8fe60e400439", "deepseek", kDeepSeek, "DeepSeek-V3.2"),
      opaqueRow("b0d79f4a19bb4fa8a71745fff38325a4", "qwen", kAlibaba, "Qwen-VL"),
      opaqueRow("3d1c69eb6e1d40f186124b98141e64fd", "qwen", kAlibaba, "Qwen3-Coder-30B"),
  };
}

std::vector<ModelInfo> dashScope() {
  return {
      row("qwen3.5-plus", "qwen", kAlibaba, {"chat"}),
      row("qwen3-max-2026-01-23", "qwen", kAlibaba, {"chat"}),
      row("qwen3-coder-next", "qwen", kAlibaba, {"chat", "code"}),
      row("qwen3-coder-plus", "qwen", kAlibaba, {"chat", "code"}),
      row("glm-5", "zhipu", kZhipu, {"chat"}),
      row("glm-4.7", "zhipu", kZhipu, {"chat"}),
      row("kimi-k2.5", "moonshot", kMoonshot, {"chat"}),
  };
}

std::vector<ModelInfo> gemini() {
  return {
      row("gemini-2.5-flash", "google", kGoogle, {"chat", "vision"}),
      row("gemini-2.0-flash", "google", kGoogle, {"chat", "vision"}),
      row("gemini-1.5-pro", "google", kGoogle, {"chat", "vision", "long-context"}),
  };
}

}  // namespace

std::vector<ChannelTable> BuiltinTables() {
  std::vector<ChannelTable> tables;
  tables.reserve(6);
  tables.push_back({"SCNet", scnet()});
  tables.push_back({"SiliconFlow", siliconFlow()});
  tables.push_back({"NVIDIA", nvidia()});
  tables.push_back({"CTYUN", ctyun()});
  tables.push_back({"DashScope", dashScope()});
  tables.push_back({"Gemini", gemini()});
  return tables;
}

}  // namespace tolvex::models
