#pragma once
// Typed reading of parsed values into records. Keys select fields by their exact form,
// failing that under simple case folding; unknown keys are skipped; null and absent
// members leave a field as it is; a value of the wrong type is a mismatch that fails the
// whole read once the rest has been read.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/json/value.h"

namespace tolvex::json {

// Collects the first type mismatch while a record is filled. Decoding goes on after a
// mismatch (the rest is still read), but the whole read then fails with error().
//
// A record reader, for a record with a name and a list of tags:
//   d.Fields(v, {"name", "tags"}, "item", [&](std::size_t field, const Value& f) {
//     if (field == 0) d.String(f, &item->name, "name");
//     if (field == 1) d.List(f, &item->tags, "tags", [&](const Value& e, std::string* s) {
//       d.String(e, s, "tags");
//     });
//   });
class Decoder {
 public:
  // Calls on_field(index, value) for each member of obj, in member order, where index is
  // the position in `keys` of the field that the member's key selects: the exact key
  // first, failing that the first key equal under Unicode simple case folding. Members
  // that select no field are skipped; a repeated key calls on_field again, so the last one
  // wins. Null obj: nothing happens. obj not an object: a mismatch for the field named
  // `what` (the record's own name at the top level), of type object.
  template <typename F>
  void Fields(const Value& obj, std::initializer_list<std::string_view> keys, std::string_view what,
              F&& on_field) {
    if (obj.kind == Value::Kind::kNull) return;
    if (obj.kind != Value::Kind::kObject) {
      Mismatch(obj, what, "object");
      return;
    }
    for (const auto& [key, value] : obj.members) {
      const std::size_t index = SelectField(key, keys.begin(), keys.size());
      if (index != kNoField) on_field(index, value);
    }
  }

  // The field readers: `field` names the field in the mismatch message. Null leaves *out
  // unchanged, and so does a mismatch.
  void String(const Value& v, std::string* out, std::string_view field);
  // Only an integer literal (no fraction, no exponent) within the int64 range.
  void Int64(const Value& v, int64_t* out, std::string_view field);
  // Any number that a double can hold (one that overflows is a mismatch).
  void Double(const Value& v, double* out, std::string_view field);
  void Bool(const Value& v, bool* out, std::string_view field);

  // A list: null makes *out absent; an array makes it present, with one element per item
  // (an empty array gives an empty list), each element starting from T{} and filled by
  // read_elem(const Value& item, T* element). Anything else is a mismatch.
  template <typename T, typename F>
  void List(const Value& v, std::optional<std::vector<T>>* out, std::string_view field,
            F&& read_elem) {
    if (v.kind == Value::Kind::kNull) {
      out->reset();
      return;
    }
    if (v.kind != Value::Kind::kArray) {
      Mismatch(v, field, "list");
      return;
    }
    std::vector<T> list(v.items.size());
    for (std::size_t i = 0; i < list.size(); ++i) read_elem(v.items[i], &list[i]);
    *out = std::move(list);
  }

  // Records a mismatch of v against a field of the given type; only the first one counts.
  // Message: json: cannot unmarshal <kind of v> into field "<field>" of type <type>, the
  // kind being string, bool, array, object, or number followed by its literal.
  void Mismatch(const Value& v, std::string_view field, std::string_view type);

  // True while no mismatch has been recorded.
  bool ok() const { return error_.ok(); }
  // The first mismatch, e.g. json: cannot unmarshal string into field "created" of type int64.
  Error error() const { return error_; }

 private:
  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);
  static std::size_t SelectField(std::string_view key, const std::string_view* keys,
                                 std::size_t count);

  Error error_;
};

}  // namespace tolvex::json
