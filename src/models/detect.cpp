#include "models/detect.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/unicode.h"

namespace tolvex::models {
namespace {

struct Keyword {
  std::string_view text;  // lower case
  std::string_view provider;
};

// The keyword table flattened, rows in their listed order. Keeping one order
// makes an ID that holds keywords of several providers always detect alike.
constexpr Keyword kKeywords[] = {
    {"gpt-", "openai"},           {"o1", "openai"},        {"o3", "openai"},
    {"text-embedding", "openai"}, {"claude", "anthropic"}, {"gemini", "google"},
    {"palm", "google"},           {"qwen", "qwen"},        {"qwq", "qwen"},
    {"deepseek", "deepseek"},     {"llama", "meta"},       {"mistral", "mistral"},
    {"mixtral", "mistral"},       {"glm", "zhipu"},        {"chatglm", "zhipu"},
    {"kimi", "moonshot"},         {"minimax", "minimax"},  {"ernie", "baidu"},
    {"paddle", "baidu"},          {"step", "stepfun"},     {"yi-", "yi"},
    {"doubao", "doubao"},         {"skylark", "doubao"},
};
static_assert(std::size(kKeywords) == 23, "14 providers, 23 keywords");

struct Company {
  std::string_view provider;
  std::string_view name;
};

constexpr Company kCompanies[] = {
    {"openai", "OpenAI"},      {"anthropic", "Anthropic"}, {"google", "Google"},
    {"qwen", "阿里巴巴"},      {"deepseek", "DeepSeek"},   {"meta", "Meta"},
    {"mistral", "Mistral AI"}, {"zhipu", "智谱AI"},        {"moonshot", "月之暗面"},
    {"minimax", "MiniMax"},    {"baidu", "百度"},          {"stepfun", "阶跃星辰"},
    {"yi", "零一万物"},        {"doubao", "字节跳动"},     {"paddle", "百度"},
};
static_assert(std::size(kCompanies) == 15);

// IDs up to this length that are pure ASCII are lower-cased on the stack:
// detection runs once per unknown ID of the gateway's list, which can be long.
constexpr std::size_t kStackIdLen = 256;

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// For each byte, the set of keywords (bit j for kKeywords[j]) that start with it.
constexpr std::array<std::uint32_t, 256> firstByteMasks() {
  std::array<std::uint32_t, 256> masks{};
  for (std::size_t j = 0; j < std::size(kKeywords); ++j) {
    masks[static_cast<unsigned char>(kKeywords[j].text[0])] |= std::uint32_t{1} << j;
  }
  return masks;
}
static_assert(std::size(kKeywords) < 32, "keyword sets are 32-bit masks");
constexpr std::array<std::uint32_t, 256> kFirstByte = firstByteMasks();

// Keywords are a few bytes long: a plain loop beats a call to memcmp.
bool StartsWith(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (s[i] != prefix[i]) return false;
  }
  return true;
}

// The provider of the earliest keyword in table order that occurs in the
// lower-cased ID. One pass over the ID, trying at each position only the
// keywords that start with its byte and come before the best one so far.
std::string_view ProviderOfLowered(std::string_view lowered) {
  std::size_t best = std::size(kKeywords);
  for (std::size_t i = 0; i < lowered.size() && best > 0; ++i) {
    const std::uint32_t before = (std::uint32_t{1} << best) - 1;
    std::uint32_t candidates = kFirstByte[static_cast<unsigned char>(lowered[i])] & before;
    const std::string_view rest = lowered.substr(i);
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto j = static_cast<std::size_t>(std::countr_zero(candidates));
      if (StartsWith(rest, kKeywords[j].text)) {
        best = j;  // candidates rise in table order, so the first hit is the earliest
        break;
      }
    }
  }
  return best < std::size(kKeywords) ? kKeywords[best].provider : kUnknown;
}

}  // namespace

std::string_view detectProvider(std::string_view id) {
  // Non-ASCII text takes the full Unicode path: some non-ASCII letters
  // lower-case to ASCII ones (KELVIN SIGN to "k").
  if (id.size() > kStackIdLen || !IsAscii(id)) return ProviderOfLowered(text::ToLower(id));
  std::array<char, kStackIdLen> buf;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return ProviderOfLowered(std::string_view(buf.data(), id.size()));
}

std::string_view detectCompany(std::string_view provider) {
  for (const Company& c : kCompanies) {
    if (c.provider == provider) return c.name;
  }
  return kUnknown;
}

std::vector<std::string_view> CompanyKeys() {
  std::vector<std::string_view> keys;
  for (const Company& c : kCompanies) keys.push_back(c.provider);
  return keys;
}

}  // namespace tolvex::models
