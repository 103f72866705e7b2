/*
 * Holds the values that the readers produce and turns them into the text or truth value a setting
 * needs. Map keeps its entries in a vector for stable iteration order and a hash index of
 * positions for lookup; the two must change together. Number handling goes both ways:
 * DecimalNumber reads a literal into an integer or a float, and FormatFloat writes a float back
 * without exponent.
 */
#include "platform/config/value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/text/unicode.h"

namespace tolvex::config {

void Map::Set(std::string_view key, Value value) {
  std::string lower = text::ToLower(key);
  auto it = index_.find(lower);
  if (it != index_.end()) {
    // Only the value is replaced; the entry keeps its position, and so its index stays right.
    entries_[it->second].second = std::move(value);
    return;
  }
  // The size before the append is the position the new entry will get. The key is copied into the
  // index first, since the next line moves it away.
  index_.emplace(lower, entries_.size());
  entries_.emplace_back(std::move(lower), std::move(value));
}

const Value* Map::Find(std::string_view key) const {
  auto it = index_.find(text::ToLower(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// The pointer goes into the entries vector, so a later Set of a new key may invalidate it.
Value* Map::FindMutable(std::string_view key) {
  auto it = index_.find(text::ToLower(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::size_t Map::size() const { return entries_.size(); }
bool Map::empty() const { return entries_.empty(); }
std::vector<Map::Entry>::const_iterator Map::begin() const { return entries_.begin(); }
std::vector<Map::Entry>::const_iterator Map::end() const { return entries_.end(); }

Value Value::Bool(bool b) {
  Value v;
  v.kind = Kind::kBool;
  v.boolean = b;
  return v;
}

Value Value::Int(std::int64_t i) {
  Value v;
  v.kind = Kind::kInt;
  v.integer = i;
  return v;
}

Value Value::Float(double d) {
  Value v;
  v.kind = Kind::kFloat;
  v.number = d;
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.kind = Kind::kString;
  v.text = std::move(s);
  return v;
}

Value Value::List(std::vector<Value> items) {
  Value v;
  v.kind = Kind::kList;
  v.list = std::move(items);
  return v;
}

Value Value::Of(Map m) {
  Value v;
  v.kind = Kind::kMap;
  v.map = std::move(m);
  return v;
}

Value DecimalNumber(std::string_view literal) {
  // from_chars takes no leading '+'.
  std::string_view digits = literal;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const char* first = digits.data();
  const char* last = first + digits.size();
  if (digits.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t i = 0;
    auto [end, ec] = std::from_chars(first, last, i);
    // An integer beyond 64 bits fails here and falls through to the float parse:
    // "9223372036854775808" becomes 2^63 as a double.
    if (ec == std::errc() && end == last) return Value::Int(i);
  }
  double d = 0;
  auto [end, ec] = std::from_chars(first, last, d);
  // Out of range leaves d unset; the literal then stands for an infinity or a
  // zero of its sign.
  if (ec == std::errc::result_out_of_range) {
    bool negative = !digits.empty() && digits.front() == '-';
    std::size_t e = digits.find_first_of("eE");
    // The sign of the exponent tells the two cases apart: "1e-400" becomes 0 and "-1e400" becomes
    // minus infinity.
    bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    d = tiny ? 0.0 : HUGE_VAL;
    if (negative) d = -d;
  }
  return Value::Float(d);
}

std::string FormatFloat(double d) {
  // Handled before the layout below, which expects digits and an exponent that to_chars does not
  // write for these values.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // The shortest digits come from the scientific form ("-1.25e+21"); they
  // are then laid out around the decimal point without exponent.
  std::array<char, 64> buf;
  // Without a precision argument, to_chars writes the fewest digits that read back as d; for a
  // double that fits well within the buffer.
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
  if (ec != std::errc()) return "";
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp = sci.substr(e + 1);
  // The exponent is written with its sign, as in "e+21", and from_chars rejects a '+'.
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  // Digits before the decimal point.
  long point = static_cast<long>(exponent) + 1;
  long n = static_cast<long>(digits.size());
  // 1e-7 has the digits "1" and exponent -7, so point is -6: six zeros follow "0." before the
  // digit.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    // 1.25e+21 has three digits and point 22, so 19 zeros are appended.
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    // 1.25e+01 has point 2, which splits "125" into "12" and "5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string ToText(const Value& v) {
  // The switch names each kind and has no default, so a compiler that warns about unhandled
  // enumerators points here when a kind is added.
  switch (v.kind) {
    case Value::Kind::kString:
      return v.text;
    case Value::Kind::kBool:
      return v.boolean ? "true" : "false";
    case Value::Kind::kInt:
      return std::to_string(v.integer);
    case Value::Kind::kFloat:
      return FormatFloat(v.number);
    case Value::Kind::kNull:
    case Value::Kind::kList:
    case Value::Kind::kMap:
      break;
  }
  return "";
}

bool ToBool(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kBool:
      return v.boolean;
    case Value::Kind::kInt:
      return v.integer != 0;
    case Value::Kind::kFloat:
      // NaN compares unequal to zero and so reads as true.
      return v.number != 0;
    case Value::Kind::kString:
      // The match is exact: "yes", "on" and " true" are all false.
      return v.text == "1" || v.text == "t" || v.text == "T" || v.text == "TRUE" ||
             v.text == "true" || v.text == "True";
    case Value::Kind::kNull:
    case Value::Kind::kList:
    case Value::Kind::kMap:
      break;
  }
  return false;
}

}  // namespace tolvex::config
