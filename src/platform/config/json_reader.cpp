#include "platform/config/json_reader.h"

#include "platform/json/reader.h"

namespace tolvex::config {
namespace {

ErrorOr<Map> ObjectOf(const json::Value& object, int depth);

ErrorOr<Value> Convert(const json::Value& v, int depth) {
  if (depth > kMaxNesting) return Error::Decode("json: nesting too deep");
  switch (v.kind) {
    case json::Value::Kind::kNull:
      return Value::Null();
    case json::Value::Kind::kBool:
      return Value::Bool(v.boolean);
    case json::Value::Kind::kNumber:
      return DecimalNumber(v.text);
    case json::Value::Kind::kString:
      return Value::String(v.text);
    case json::Value::Kind::kArray: {
      std::vector<Value> items;
      items.reserve(v.items.size());
      for (const auto& item : v.items) {
        ErrorOr<Value> c = Convert(item, depth + 1);
        if (!c.ok()) return c.error();
        items.push_back(std::move(c).value());
      }
      return Value::List(std::move(items));
    }
    case json::Value::Kind::kObject: {
      ErrorOr<Map> m = ObjectOf(v, depth);
      if (!m.ok()) return m.error();
      return Value::Of(std::move(m).value());
    }
  }
  return Value::Null();
}

ErrorOr<Map> ObjectOf(const json::Value& object, int depth) {
  Map m;
  for (const auto& [key, member] : object.members) {
    ErrorOr<Value> c = Convert(member, depth + 1);
    if (!c.ok()) return c.error();
    m.Set(key, std::move(c).value());
  }
  return m;
}

}  // namespace

ErrorOr<Map> ParseJson(std::string_view text) {
  ErrorOr<json::Value> doc = json::Parse(text, json::ParseMode::kWholeInput);
  if (!doc.ok()) return doc.error().Retold("json: " + doc.error().message());
  if (doc.value().kind != json::Value::Kind::kObject) {
    return Error::Decode("json: the top level is not an object");
  }
  return ObjectOf(doc.value(), 1);
}

}  // namespace tolvex::config
