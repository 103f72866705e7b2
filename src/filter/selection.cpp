/*
 * Picks catalogue models by regular expressions on their ID and by capability tags.
 * Selection::Compile turns the flags into compiled patterns and lower-case tags, stopping with an
 * error at the first bad one, and Accepts then tests one model against them. A search changes the
 * matcher kept in a pattern, even though Accepts is const, so one Selection must not be used by
 * two threads at once.
 */
#include "filter/selection.h"

#include <unicode/errorcode.h>
#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <utility>

#include "platform/text/unicode.h"

namespace tolvex::filter {

struct Selection::Pattern {
  // The matcher works on this compiled pattern and must not outlive it. Members are destroyed in
  // reverse order, so the pattern has to stay declared first.
  std::unique_ptr<icu::RegexPattern> pattern;
  std::unique_ptr<icu::RegexMatcher> matcher;

  // True when the pattern occurs anywhere in id.
  bool FoundIn(std::string_view id) const {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())));
    // The matcher keeps a reference to text, which ends with this call, so each search must reset
    // it to a new string first.
    matcher->reset(text);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(0, status);
    // A search that ICU breaks off with an error counts as not found.
    return U_SUCCESS(status) && found;
  }
};

namespace {

// What went wrong, in the words of the other error texts where the fault is a common one.
std::string Reason(UErrorCode code) {
  switch (code) {
    case U_REGEX_MISMATCHED_PAREN:
      return "括号不匹配";
    case U_REGEX_MISSING_CLOSE_BRACKET:
      return "缺少右方括号";
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
      return "无效的转义序列";
    case U_REGEX_BAD_INTERVAL:
    case U_REGEX_MAX_LT_MIN:
      return "无效的重复次数";
    case U_REGEX_INVALID_RANGE:
      return "无效的字符范围";
    case U_REGEX_INVALID_BACK_REF:
      return "无效的反向引用";
    case U_REGEX_PROPERTY_SYNTAX:
      return "无效的 Unicode 属性";
    case U_REGEX_NUMBER_TOO_BIG:
      return "数字过大";
    case U_REGEX_LOOK_BEHIND_LIMIT:
      return "后行断言的长度必须有上限";
    case U_REGEX_RULE_SYNTAX:
      return "语法错误";
    default:
      return u_errorName(code);
  }
}

// The pattern's line that holds the fault, and the blanks that put a caret under the code
// point at fault, a wide character taking two. ICU's offset (UTF-16 units from the start of
// the line) lies just past the character it was reading when it found the fault, so the caret
// goes under the code point before it.
void ShowFault(const icu::UnicodeString& pattern, const UParseError& where, std::string* out) {
  int32_t start = 0;
  // ICU counts lines from 1. With no position known, line and offset are -1: the loop does not run
  // and the offset test below returns, leaving the message as it was.
  for (int32_t line = 1; line < where.line; ++line) {
    const int32_t lf = pattern.indexOf(char16_t(u'\n'), start);
    if (lf < 0) return;
    start = lf + 1;
  }
  int32_t end = pattern.indexOf(char16_t(u'\n'), start);
  if (end < 0) end = pattern.length();
  int32_t at = start + where.offset;
  if (where.offset < 0 || at > end) return;
  // In the one-line pattern "ab)c" an offset of 3 moves back to 2, which gives two blanks and a
  // caret under ")". moveIndex32 steps by code point, so a surrogate pair is not split.
  if (at > start) at = pattern.moveIndex32(at, -1);
  std::string line;
  pattern.tempSubStringBetween(start, end).toUTF8String(line);
  std::string blanks;
  for (int32_t i = start; i < at;) {
    const UChar32 c = pattern.char32At(i);
    const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    blanks += (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? "  " : " ";
    i += U16_LENGTH(c);
  }
  *out += "\n  " + line + "\n  " + blanks + "^";
}

ErrorOr<std::unique_ptr<Selection::Pattern>> CompilePattern(std::string_view flag,
                                                            const std::string& source) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(source);
  UParseError where{};
  where.line = -1;
  where.offset = -1;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(text, 0, where, status));
  if (U_FAILURE(status)) {
    std::string message = "--" + std::string(flag) + " 的正则表达式有误: " + Reason(status);
    ShowFault(text, where, &message);
    return Error::Invalid(std::move(message));
  }
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
  if (U_FAILURE(status)) {
    return Error::Invalid("--" + std::string(flag) + " 的正则表达式有误: " + u_errorName(status));
  }
  auto p = std::make_unique<Selection::Pattern>();
  p->pattern = std::move(compiled);
  p->matcher = std::move(matcher);
  return p;
}

bool KnownTag(std::string_view tag) {
  for (std::string_view known : kCapabilityTags) {
    if (known == tag) return true;
  }
  return false;
}

}  // namespace

// Defaulted here, where Pattern is a complete type, because destroying a unique_ptr to it needs
// the full definition.
Selection::Selection() = default;
Selection::Selection(Selection&&) noexcept = default;
Selection& Selection::operator=(Selection&&) noexcept = default;
Selection::~Selection() = default;

ErrorOr<Selection> Selection::Compile(const SelectionFlags& flags) {
  Selection s;
  if (!flags.Match.empty()) {
    auto p = CompilePattern("match", flags.Match);
    if (!p.ok()) return p.error();
    s.match_ = std::move(p).value();
  }
  if (!flags.Exclude.empty()) {
    auto p = CompilePattern("exclude", flags.Exclude);
    if (!p.ok()) return p.error();
    s.exclude_ = std::move(p).value();
  }
  for (const std::string& given : flags.Capabilities) {
    // KnownTag compares bytes exactly, so the tag is lowered first; this finds only entries of
    // kCapabilityTags that are in lower case.
    std::string tag = text::ToLower(given);
    if (!KnownTag(tag)) {
      std::string known;
      for (std::string_view k : kCapabilityTags)
        known += (known.empty() ? "" : ", ") + std::string(k);
      return Error::Invalid("未知的能力标签 \"" + given + "\" (可选: " + known + ")");
    }
    s.tags_.push_back(std::move(tag));
  }
  return s;
}

bool Selection::empty() const { return !match_ && !exclude_ && tags_.empty(); }

bool Selection::Accepts(const models::ModelInfo& model) const {
  if (match_ && !match_->FoundIn(model.ID)) return false;
  if (exclude_ && exclude_->FoundIn(model.ID)) return false;
  // Tags add up: the model must carry each of them. One without a capability list passes only when
  // no tag was asked for.
  for (const std::string& tag : tags_) {
    if (!model.Capabilities) return false;
    bool has = false;
    for (const std::string& c : *model.Capabilities) has = has || text::EqualFold(c, tag);
    if (!has) return false;
  }
  return true;
}

}  // namespace tolvex::filter
