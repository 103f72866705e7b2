#pragma once
// The JSON reader: text to Value, without recursion on the input's depth.

#include <cstddef>
#include <string_view>

#include "platform/error.h"
#include "platform/json/value.h"

namespace tolvex::json {

// Deepest nesting of arrays and objects that Parse accepts.
inline constexpr int kMaxDepth = 10000;

enum class ParseMode {
  kFirstValue,  // one value after optional white space; whatever follows it is ignored
  kWholeInput,  // the whole input is one value with only white space around it
};

// Parses one JSON value. Strings are decoded: every escape, surrogate pairs joined, a lone
// surrogate and each byte that is not valid UTF-8 turned into U+FFFD. Numbers are checked
// against the JSON grammar and kept as written.
// Errors: "EOF" for empty or all-white-space input; "unexpected EOF" when the input ends
// inside the value; "exceeded max depth" past kMaxDepth levels; otherwise
// "invalid character 'c' <where>", e.g. "invalid character '<' looking for beginning of
// value" or, in kWholeInput mode, "invalid character 'x' after top-level value".
ErrorOr<Value> Parse(std::string_view input, ParseMode mode = ParseMode::kFirstValue);

}  // namespace tolvex::json
