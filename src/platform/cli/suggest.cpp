/*
 * Picks child command names that resemble a mistyped word and lays them out as a block of text.
 * SuggestionBlock formats what SuggestionsFor selects, which compares lower-cased names by
 * EditDistance or by prefix.
 */
#include "platform/cli/suggest.h"

#include <algorithm>

#include "platform/text/unicode.h"

namespace tolvex::cli {
namespace {

// Decoding first makes a multi-byte letter count as one edit, not one per byte.
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::DecodeUtf8(s, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::u32string s = CodePoints(a);
  const std::u32string t = CodePoints(b);
  // One row of the classic dynamic programme: row[j] is the distance between
  // the first i code points of s and the first j of t.
  std::vector<std::size_t> row(t.size() + 1);
  for (std::size_t j = 0; j <= t.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= s.size(); ++i) {
    // Holds the previous row's value at j - 1, which the loop has already overwritten in row. For
    // "get" and "got" only the middle letters differ, so the diagonal carries 0, 1, 1 and the
    // result is 1.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= t.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (s[i - 1] == t[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[t.size()];
}

std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed) {
  constexpr std::size_t kMaxDistance = 2;
  const std::string typed_lower = text::ToLower(typed);
  std::vector<std::string> out;
  for (const auto& child : cmd.Commands()) {
    if (!child->IsAvailable() || child->Name() == "help") continue;
    const std::string name_lower = text::ToLower(child->Name());
    // The prefix test catches unfinished words: "comp" is six edits from "completion" but still
    // suggests it. An empty word is a prefix of every name.
    if (EditDistance(name_lower, typed_lower) <= kMaxDistance ||
        name_lower.starts_with(typed_lower)) {
      out.emplace_back(child->Name());
    }
  }
  return out;
}

std::string SuggestionBlock(const Command& cmd, std::string_view typed) {
  const std::vector<std::string> names = SuggestionsFor(cmd, typed);
  if (names.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const std::string& n : names) out += "\t" + n + "\n";
  return out;
}

}  // namespace tolvex::cli
