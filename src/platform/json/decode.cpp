#include "platform/json/decode.h"

#include <algorithm>
#include <charconv>

#include "platform/text/unicode.h"

namespace tolvex::json {
namespace {

using Kind = Value::Kind;

// How a value is named in a mismatch message; a number shows its literal.
std::string KindWord(const Value& v) {
  switch (v.kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number " + v.text;
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "value";
}

// Whether a number literal that a double cannot hold is too small rather than too large:
// its leading significant digit sits below the units place by more than its exponent lifts.
bool Underflows(std::string_view literal) {
  if (!literal.empty() && literal.front() == '-') literal.remove_prefix(1);
  const std::size_t e = literal.find_first_of("eE");
  const std::string_view mantissa = literal.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return true;  // all zeros
  // Decimal position of the leading digit: 0 for units, -1 for tenths and so on.
  int64_t position = first < point ? static_cast<int64_t>(point - first - 1)
                                   : -static_cast<int64_t>(first - point);
  if (e != std::string_view::npos) {
    std::string_view exp = literal.substr(e + 1);
    const bool negative = !exp.empty() && exp.front() == '-';
    if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
    int64_t n = 0;
    for (const char c : exp) n = std::min<int64_t>(n * 10 + (c - '0'), int64_t{1} << 40);
    position += negative ? -n : n;
  }
  return position < 0;
}

}  // namespace

void Decoder::String(const Value& v, std::string* out, std::string_view field) {
  if (v.kind == Kind::kNull) return;
  if (v.kind != Kind::kString) return Mismatch(v, field, "string");
  *out = v.text;
}

void Decoder::Int64(const Value& v, int64_t* out, std::string_view field) {
  if (v.kind == Kind::kNull) return;
  if (v.kind != Kind::kNumber) return Mismatch(v, field, "int64");
  const char* first = v.text.data();
  const char* last = first + v.text.size();
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(first, last, n);
  // A fraction or exponent stops the integer early; a literal out of range reports so.
  if (ec != std::errc() || end != last) return Mismatch(v, field, "int64");
  *out = n;
}

void Decoder::Double(const Value& v, double* out, std::string_view field) {
  if (v.kind == Kind::kNull) return;
  if (v.kind != Kind::kNumber) return Mismatch(v, field, "float64");
  const char* first = v.text.data();
  const char* last = first + v.text.size();
  double d = 0;
  const auto [end, ec] = std::from_chars(first, last, d);
  if (ec == std::errc::result_out_of_range && end == last && Underflows(v.text)) {
    *out = v.text.front() == '-' ? -0.0 : 0.0;  // too small to hold rounds to zero
    return;
  }
  if (ec != std::errc() || end != last) return Mismatch(v, field, "float64");
  *out = d;
}

void Decoder::Bool(const Value& v, bool* out, std::string_view field) {
  if (v.kind == Kind::kNull) return;
  if (v.kind != Kind::kBool) return Mismatch(v, field, "bool");
  *out = v.boolean;
}

void Decoder::Mismatch(const Value& v, std::string_view field, std::string_view type) {
  if (!error_.ok()) return;
  error_ = Error("json: cannot unmarshal " + KindWord(v) + " into field \"" + std::string(field) +
                 "\" of type " + std::string(type));
}

std::size_t Decoder::SelectField(std::string_view key, const std::string_view* keys,
                                 std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (keys[i] == key) return i;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (text::EqualFold(keys[i], key)) return i;
  }
  return kNoField;
}

}  // namespace tolvex::json
