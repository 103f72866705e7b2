#include "client/answer_error.h"

#include <string>

#include "platform/json/value.h"
#include "platform/text/unicode.h"

namespace tolvex::client {
namespace {

// The member that a record reader would fill from `key`: each key matching it
// exactly or under case folding overwrites the one before, so the last one
// counts; null when there is none.
const json::Value* MemberOf(const json::Value& object, std::string_view key) {
  const json::Value* found = nullptr;
  for (const auto& [name, value] : object.members) {
    if (name == key || text::EqualFold(name, key)) found = &value;
  }
  return found;
}

}  // namespace

bool IsErrorAnswer(std::string_view text, json::ParseMode mode) {
  const ErrorOr<json::Value> parsed = json::Parse(text, mode);
  if (!parsed.ok() || parsed.value().kind != json::Value::Kind::kObject) return false;
  const json::Value* error = MemberOf(parsed.value(), "error");
  if (error == nullptr || error->kind == json::Value::Kind::kNull) return false;
  const json::Value* choices = MemberOf(parsed.value(), "choices");
  return choices == nullptr || choices->kind != json::Value::Kind::kArray || choices->items.empty();
}

Error GatewayError(int status, std::string_view body) {
  std::string text = "API错误 " + std::to_string(status) + ": ";
  text.append(body);
  return Error::HttpStatus(std::move(text)).WithStatus(status);
}

}  // namespace tolvex::client
