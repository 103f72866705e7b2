#pragma once
// A plain reference for the record reader, kept for the tests and the fuzz
// target: the whole value parsed as a tree first, then the tree walked through
// the same tables. Slow and simple; the record reader must agree with it on
// every input, record and error text alike.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/json/reader.h"
#include "platform/json/syntax.h"
#include "platform/json/table.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/text/unicode.h"

namespace tolvex::testing {

// What a read gave, to compare two readers by: the record as its table writes
// it, or the error.
inline std::string RenderRead(const json::Table& t, const void* record, const Error& err) {
  if (!err.ok()) return "error: " + err.message();
  json::Writer w;
  json::WriteRecord(w, t, record);
  return w.str();
}

class TreeReference {
 public:
  // Fills record (which starts empty) from the first value of text, or the
  // whole text in kWholeInput mode; the first syntax error, else the first
  // mismatch in document order.
  static Error Read(std::string_view text, const json::Table& table, void* record,
                    json::ParseMode mode) {
    ErrorOr<json::Value> tree = json::Parse(text, mode);
    if (!tree.ok()) return tree.error();
    TreeReference r;
    r.ReadRecord(tree.value(), table, record, table.name);
    return r.error_;
  }

 private:
  using Kind = json::Value::Kind;

  static std::string KindWord(const json::Value& v) {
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
    return "";
  }

  void Mismatch(const json::Value& v, std::string_view field, std::string_view type) {
    if (!error_.ok()) return;
    error_ = Error::Decode("json: cannot unmarshal " + KindWord(v) + " into field \"" +
                           std::string(field) + "\" of type " + std::string(type));
  }

  static const json::Field* Select(const json::Table& t, std::string_view key) {
    for (const json::Field& f : t.fields) {
      if (f.key == key) return &f;
    }
    for (const json::Field& f : t.fields) {
      if (text::EqualFold(f.key, key)) return &f;
    }
    return nullptr;
  }

  void ReadRecord(const json::Value& v, const json::Table& t, void* record, std::string_view name) {
    if (v.kind == Kind::kNull) return;
    if (v.kind != Kind::kObject) return Mismatch(v, name, "object");
    for (const auto& [key, value] : v.members) {
      if (const json::Field* f = Select(t, key)) ReadField(value, *f, f->In(record));
    }
  }

  void ReadField(const json::Value& v, const json::Field& f, void* m) {
    using json::FieldType;
    if (v.kind == Kind::kNull) {
      if (f.list != nullptr) f.list->reset(m);
      return;
    }
    switch (f.type) {
      case FieldType::kString:
        if (v.kind != Kind::kString) return Mismatch(v, f.key, "string");
        *static_cast<std::string*>(m) = v.text;
        return;
      case FieldType::kInt64:
        if (v.kind != Kind::kNumber || !json::Int64FromLiteral(v.text, static_cast<int64_t*>(m))) {
          Mismatch(v, f.key, "int64");
        }
        return;
      case FieldType::kDouble:
        if (v.kind != Kind::kNumber || !json::DoubleFromLiteral(v.text, static_cast<double*>(m))) {
          Mismatch(v, f.key, "float64");
        }
        return;
      case FieldType::kBool:
        if (v.kind != Kind::kBool) return Mismatch(v, f.key, "bool");
        *static_cast<bool*>(m) = v.boolean;
        return;
      case FieldType::kRecord:
        return ReadRecord(v, *f.table, m, f.key);
      default:
        break;
    }
    if (v.kind != Kind::kArray) return Mismatch(v, f.key, "list");
    f.list->start(m);
    for (const json::Value& item : v.items) {
      void* e = f.list->append(m);
      if (f.type == FieldType::kRecordList) {
        ReadRecord(item, *f.table, e, f.key);
      } else if (f.type == FieldType::kValueList) {
        *static_cast<json::Value*>(e) = item;
      } else if (item.kind == Kind::kString) {
        *static_cast<std::string*>(e) = item.text;
      } else if (item.kind != Kind::kNull) {
        Mismatch(item, f.key, "string");
      }
    }
  }

  Error error_ = Error::Ok();
};

}  // namespace tolvex::testing
