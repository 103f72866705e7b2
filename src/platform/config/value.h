#pragma once
// Values read from configuration files, and their conversion to the text and
// truth value that a setting is read as.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvex::config {

struct Value;

// A mapping from key to value whose keys are lower-cased on the way in, so
// two keys that differ only in letter case are one key: the later value
// replaces the earlier one, keeping the earlier one's place. Iteration runs
// in order of first insertion.
class Map {
 public:
  using Entry = std::pair<std::string, Value>;

  // Sets the value of key (lower-cased).
  void Set(std::string_view key, Value value);
  // The value under key (lower-cased before the lookup), or nullptr.
  const Value* Find(std::string_view key) const;
  // Like Find, for changing the value in place.
  Value* FindMutable(std::string_view key);

  std::size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // key -> position in entries_
};

// One value of a configuration file: null, a truth value, a 64-bit integer,
// a floating-point number, a text, a list or a mapping. Only the member that
// belongs to kind is meaningful.
struct Value {
  enum class Kind { kNull, kBool, kInt, kFloat, kString, kList, kMap };

  Kind kind = Kind::kNull;
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0;
  std::string text;
  std::vector<Value> list;
  Map map;

  static Value Null() { return Value{}; }
  static Value Bool(bool b);
  static Value Int(std::int64_t i);
  static Value Float(double d);
  static Value String(std::string s);
  static Value List(std::vector<Value> items);
  static Value Of(Map m);
};

// Deepest nesting of lists and mappings that a reader accepts; deeper input is
// a parse error, so that no reader recurses without bound.
inline constexpr int kMaxNesting = 200;

// The value of a decimal literal already known to match
// [-+]?digits[.digits][(e|E)[-+]?digits] (either digit run of the mantissa may
// be empty, not both): an integer when it has neither fraction nor exponent
// and fits 64 bits, otherwise the nearest floating-point number (an integer
// too large for 64 bits becomes a float).
Value DecimalNumber(std::string_view literal);

// d without exponent, written with the fewest significant digits that read
// back as d, zeros filling up to the decimal point (1e21 gives
// "1000000000000000000000", 1.5 gives "1.5", 1e-7 gives "0.0000001");
// "NaN", "+Inf" and "-Inf" for the values that have no digits.
std::string FormatFloat(double d);

// The text a setting reads from v: a text as it is, "true" or "false",
// decimal digits for an integer, FormatFloat for a float, and "" for null,
// lists and mappings.
std::string ToText(const Value& v);

// The truth value a setting reads from v: a truth value as it is; a number is
// true when it is not zero; a text when it is exactly "1", "t", "T", "TRUE",
// "true" or "True"; anything else is false.
bool ToBool(const Value& v);

}  // namespace tolvex::config
