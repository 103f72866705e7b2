#pragma once
// The JSON writer: builds a document call by call, in compact or indented layout.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/json/table.h"
#include "platform/json/value.h"

namespace tolvex::json {

// Writes one JSON document into a string. Strings are escaped for safe embedding:
// \" \\ \b \f \n \r \t, other controls and < > & as \u00xx, U+2028 and U+2029 as \u2028 and
// \u2029, each byte that is not valid UTF-8 as \ufffd; all else, "/" included, as it is.
// A misuse (a key outside an object, an unbalanced end) or an unwritable value records
// error(); once that is set, str() is not a usable document.
class Writer {
 public:
  enum class Style {
    kCompact,   // no spaces, no line breaks
    kIndented,  // one member or element per line, two spaces per level, "key": value,
                // [] and {} when empty
  };

  explicit Writer(Style style = Style::kCompact);

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next member; the member's value follows with one of the calls below.
  void Key(std::string_view key);

  void String(std::string_view s);
  void Int64(int64_t v);
  void Bool(bool v);
  void Null();
  // The shortest decimal that reads back as v: plain (0.7, 100000000000000000000, -0) or,
  // for magnitudes below 1e-6 and from 1e21 on, exponent form (1e-7, 1.5e+21).
  // NaN and the infinities fail with "json: unsupported value: NaN" ("+Inf", "-Inf").
  void Double(double v);
  // A parsed value, numbers as their literal text; nesting of any depth is written
  // without recursion.
  void Value(const json::Value& v);

  // The document so far.
  const std::string& str() const { return out_; }
  // Hands over the text written so far and goes on with an empty one; open
  // containers stay open, so the document continues where it was.
  std::string TakeText() { return std::exchange(out_, std::string()); }
  // Forgets the text written so far, keeping its room; the document goes on
  // as with TakeText.
  void ClearText() { out_.clear(); }
  // The first error, if any.
  Error error() const { return error_; }

 private:
  struct Level {
    bool object;
    bool empty = true;
  };

  void BeforeValue();
  void Begin(bool object, char open);
  void End(bool object, char close);
  void NewLine(std::size_t depth);
  void Fail(std::string message);

  Style style_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  Error error_ = Error::Ok();
};

// Writes `record` as an object through its table: members in table order under
// their JSON names, an omit-when-empty member left out when it is the empty
// text, 0 (or -0.0), false, an absent or empty list, or a record whose members
// are all empty; an absent list otherwise
// as null.
void WriteRecord(Writer& w, const Table& table, const void* record);

// Appends s as a JSON string literal, quotes included, escaped as Writer does.
void AppendQuoted(std::string* out, std::string_view s);

}  // namespace tolvex::json
