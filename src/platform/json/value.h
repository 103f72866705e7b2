#pragma once
// The parsed form of a JSON document.

#include <string>
#include <utility>
#include <vector>

namespace tolvex::json {

// A parsed JSON value. Objects keep members in input order, duplicates included.
// Parse caps nesting at 10000 levels, so the recursive destructor of any parsed
// value stays well within a thread's stack.
struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  // Declared here and defaulted below: otherwise clang with libstdc++ instantiates
  // std::pair<std::string, Value> while Value is still incomplete, and fails.
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  Kind kind = Kind::kNull;
  bool boolean = false;      // kBool
  std::string text;          // kString: decoded contents; kNumber: the literal exactly as written
  std::vector<Value> items;  // kArray
  std::vector<std::pair<std::string, Value>> members;  // kObject
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

}  // namespace tolvex::json
