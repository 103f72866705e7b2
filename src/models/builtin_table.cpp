/*
 * Builds the hard-coded model records of six upstream channels, one function per channel, and
 * BuiltinTables gathers them under their channel names. Rows are made by two helpers: Row for IDs
 * that can be read, with capability tags, and OpaqueRow for hex IDs, with a description instead.
 * Nothing is cached, so each call constructs the strings and vectors again and the caller may move
 * them away. Metadata::add later stamps the channel on every record and indexes it by ID, which is
 * why the helpers leave Channel blank.
 */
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
// Goes with the provider key "paddle" in the rows below. Detection would give "baidu" for
// "PaddlePaddle/PaddleOCR-VL" and "unknown" for "OCR", so those rows have to state their provider
// themselves.
constexpr const char* kBaidu = "百度";
constexpr const char* kMoonshot = "月之暗面";
constexpr const char* kZhipu = "智谱AI";
constexpr const char* kStepfun = "阶跃星辰";
constexpr const char* kMeta = "Meta";
constexpr const char* kMistral = "Mistral AI";
constexpr const char* kGoogle = "Google";

// Fills ModelInfo by position: ID, Provider, Channel, Company, Description, Capabilities. The
// first five are all strings, so a change in the field order there would still compile and put
// values in the wrong fields. caps must hold at least one tag, because even an empty list would
// become a present optional, which ModelInfo rules out.
ModelInfo Row(std::string id, std::string provider, std::string company, Caps caps) {
  return ModelInfo{std::move(id), std::move(provider), "", std::move(company), "", std::move(caps)};
}

// CTYUN names its models by opaque hex IDs; the readable name is the
// description, and the table lists no capabilities.
ModelInfo OpaqueRow(std::string id, std::string provider, std::string company,
                    std::string description) {
  // nullopt rather than an empty list marks the capabilities as absent. Provider and company must
  // be passed in, since a hex ID cannot contain any detection keyword and would be detected as
  // "unknown".
  return ModelInfo{std::move(id),      std::move(provider),    "",
                   std::move(company), std::move(description), std::nullopt};
}

// The provider is written out because detection can differ from it. "DeepSeek-R1-Distill-Qwen-32B"
// contains both "qwen" and "deepseek"; "qwen" comes first in the keyword table, so detection would
// answer "qwen" while the row says "deepseek". Metadata::add keeps a provider that is already set.
std::vector<ModelInfo> ScnetModels() {
  return {
      Row("Qwen3-235B-A22B", "qwen", kAlibaba, {"chat", "long-context"}),
      Row("Qwen3-30B-A3B", "qwen", kAlibaba, {"chat"}),
      Row("Qwen3-30B-A3B-Instruct-2507", "qwen", kAlibaba, {"chat"}),
      Row("Qwen3-235B-A22B-Thinking-2507", "qwen", kAlibaba, {"chat", "reasoning"}),
      Row("DeepSeek-R1-0528", "deepseek", kDeepSeek, {"chat", "reasoning"}),
      Row("DeepSeek-R1-Distill-Qwen-32B", "deepseek", kDeepSeek, {"chat"}),
      Row("DeepSeek-R1-Distill-Qwen-7B", "deepseek", kDeepSeek, {"chat"}),
      Row("DeepSeek-R1-Distill-Llama-70B", "deepseek", kDeepSeek, {"chat"}),
      Row("Qwen3-Coder-480B-A35B-Instruct", "qwen", kAlibaba, {"chat", "code"}),
      Row("DeepSeek-V3.2", "deepseek", kDeepSeek, {"chat"}),
      Row("QwQ-32B", "qwen", kAlibaba, {"chat"}),
      Row("MiniMax-M2", "minimax", kMiniMax, {"chat"}),
      Row("MiniMax-M2.5", "minimax", kMiniMax, {"chat"}),
      Row("MiniMax-M2.5-Tencent", "minimax", kMiniMax, {"chat"}),
      Row("MiniMax-M2.5-ZD", "minimax", kMiniMax, {"chat"}),
      Row("MiniMax-M2.5-VIP", "minimax", kMiniMax, {"chat"}),
      Row("OCR", "paddle", kBaidu, {"vision"}),
      Row("Qwen3-Embedding-8B", "qwen", kAlibaba, {"embedding"}),
  };
}

// The path before the model name is part of the ID. "Pro/deepseek-ai/DeepSeek-V3.2" here and
// "DeepSeek-V3.2" in the SCNet list are therefore two records, each with its own channel.
std::vector<ModelInfo> SiliconFlowModels() {
  return {
      Row("Qwen/Qwen3.5-397B-A17B", "qwen", kAlibaba, {"chat", "long-context"}),
      Row("Qwen/Qwen3.5-122B-A10B", "qwen", kAlibaba, {"chat", "long-context"}),
      Row("Qwen/Qwen3.5-35B-A3B", "qwen", kAlibaba, {"chat"}),
      Row("Qwen/Qwen3.5-27B", "qwen", kAlibaba, {"chat"}),
      Row("Qwen/Qwen3.5-9B", "qwen", kAlibaba, {"chat"}),
      Row("Pro/moonshotai/Kimi-K2.5", "moonshot", kMoonshot, {"chat"}),
      Row("moonshotai/Kimi-K2-Thinking", "moonshot", kMoonshot, {"chat", "reasoning"}),
      Row("Pro/moonshotai/Kimi-K2-Instruct-0905", "moonshot", kMoonshot, {"chat"}),
      Row("Pro/zai-org/GLM-5", "zhipu", kZhipu, {"chat"}),
      Row("Pro/zai-org/GLM-4.7", "zhipu", kZhipu, {"chat"}),
      Row("Pro/MiniMaxAI/MiniMax-M2.5", "minimax", kMiniMax, {"chat"}),
      Row("stepfun-ai/Step-3.5-Flash", "stepfun", kStepfun, {"chat"}),
      Row("Qwen/Qwen3-Coder-480B-A35B-Instruct", "qwen", kAlibaba, {"chat", "code"}),
      Row("Qwen/Qwen3-Coder-30B-A3B-Instruct", "qwen", kAlibaba, {"chat", "code"}),
      Row("Pro/deepseek-ai/DeepSeek-V3.2", "deepseek", kDeepSeek, {"chat"}),
      Row("Pro/deepseek-ai/DeepSeek-V3", "deepseek", kDeepSeek, {"chat"}),
      Row("Pro/deepseek-ai/DeepSeek-R1", "deepseek", kDeepSeek, {"chat", "reasoning"}),
      Row("Qwen/QwQ-32B", "qwen", kAlibaba, {"chat"}),
      Row("deepseek-ai/DeepSeek-R1-Distill-Qwen-32B", "deepseek", kDeepSeek, {"chat"}),
      Row("Qwen/Qwen3-VL-235B-A22B-Instruct", "qwen", kAlibaba, {"chat", "vision"}),
      Row("Qwen/Qwen3-VL-32B-Instruct", "qwen", kAlibaba, {"chat", "vision"}),
      Row("Qwen/Qwen2.5-VL-72B-Instruct", "qwen", kAlibaba, {"chat", "vision"}),
      Row("PaddlePaddle/PaddleOCR-VL", "paddle", kBaidu, {"vision"}),
  };
}

// Lower case matters in these IDs: "qwen/qwen3.5-397b-a17b" differs from SiliconFlow's
// "Qwen/Qwen3.5-397B-A17B" only in case, yet both stay in the catalogue because keys are compared
// byte for byte.
std::vector<ModelInfo> NvidiaModels() {
  return {
      Row("z-ai/glm5", "zhipu", kZhipu, {"chat"}),
      Row("z-ai/glm4.7", "zhipu", kZhipu, {"chat"}),
      Row("minimaxai/minimax-m2.5", "minimax", kMiniMax, {"chat"}),
      Row("minimaxai/minimax-m2.1", "minimax", kMiniMax, {"chat"}),
      Row("meta/llama-3.3-70b-instruct", "meta", kMeta, {"chat"}),
      Row("meta/llama-3.1-70b-instruct", "meta", kMeta, {"chat"}),
      Row("qwen/qwen3.5-397b-a17b", "qwen", kAlibaba, {"chat", "long-context"}),
      Row("qwen/qwen3-coder-480b-a35b-instruct", "qwen", kAlibaba, {"chat", "code"}),
      Row("mistralai/mistral-medium-3-instruct", "mistral", kMistral, {"chat"}),
  };
}

// Lookups go by the hex ID and never by the description. Asking for "Qwen3-235B-A22B" returns the
// SCNet record of that ID, not the first row here.
std::vector<ModelInfo> CtyunModels() {
  return {
      OpaqueRow("06b788a9218d4a5b905e5681c2f4e721", "qwen", kAlibaba, "Qwen3-235B-A22B"),
      OpaqueRow("e8ffc9d7e2b34a7487b30d6682207376", "qwen", kAlibaba, "Qwen3-Coder-480B"),
      OpaqueRow("64badd7229504be5a44123367666a51f", "deepseek", kDeepSeek, "DeepSeek-R1"),
      OpaqueRow("4bd107bff85941239e27b1509eccfe98", "deepseek", kDeepSeek, "DeepSeek-V3"),
      OpaqueRow("d4432662ebed421890bf8fe60e400439", "deepseek", kDeepSeek, "DeepSeek-V3.2"),
      OpaqueRow("b0d79f4a19bb4fa8a71745fff38325a4", "qwen", kAlibaba, "Qwen-VL"),
      OpaqueRow("3d1c69eb6e1d40f186124b98141e64fd", "qwen", kAlibaba, "Qwen3-Coder-30B"),
  };
}

// The provider is the maker of the model, not the channel that serves it, so "glm-5" is listed
// with "zhipu" and "kimi-k2.5" with "moonshot".
std::vector<ModelInfo> DashScopeModels() {
  return {
      Row("qwen3.5-plus", "qwen", kAlibaba, {"chat"}),
      Row("qwen3-max-2026-01-23", "qwen", kAlibaba, {"chat"}),
      Row("qwen3-coder-next", "qwen", kAlibaba, {"chat", "code"}),
      Row("qwen3-coder-plus", "qwen", kAlibaba, {"chat", "code"}),
      Row("glm-5", "zhipu", kZhipu, {"chat"}),
      Row("glm-4.7", "zhipu", kZhipu, {"chat"}),
      Row("kimi-k2.5", "moonshot", kMoonshot, {"chat"}),
  };
}

// Tags keep the order of kCapabilityTags, as in "chat", "vision", "long-context" for the last row.
std::vector<ModelInfo> GeminiModels() {
  return {
      Row("gemini-2.5-flash", "google", kGoogle, {"chat", "vision"}),
      Row("gemini-2.0-flash", "google", kGoogle, {"chat", "vision"}),
      Row("gemini-1.5-pro", "google", kGoogle, {"chat", "vision", "long-context"}),
  };
}

}  // namespace

// The order of the push_back calls is visible outside: BuiltinIDs and BuiltinChannels return it,
// and if two tables ever shared an ID, the later table's record would replace the earlier one in
// the catalogue. Channel is only a view, so each name must be a literal or other static text.
std::vector<ChannelTable> BuiltinTables() {
  std::vector<ChannelTable> tables;
  // Avoids reallocation while the tables are added; the number is no limit, and a further table
  // would only make the vector grow.
  tables.reserve(6);
  tables.push_back({"SCNet", ScnetModels()});
  tables.push_back({"SiliconFlow", SiliconFlowModels()});
  tables.push_back({"NVIDIA", NvidiaModels()});
  tables.push_back({"CTYUN", CtyunModels()});
  tables.push_back({"DashScope", DashScopeModels()});
  tables.push_back({"Gemini", GeminiModels()});
  return tables;
}

}  // namespace tolvex::models
