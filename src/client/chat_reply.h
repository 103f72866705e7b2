#pragma once
// One whole chat answer as the transport's callbacks deliver it, and the
// failures every kind of answer shares. Inside the client only.

#include <cstddef>
#include <string>
#include <string_view>

#include "client/client.h"
#include "platform/json/first_value.h"

namespace tolvex::client {

// The first JSON value of body as it came, leading white space included: what
// the gateway sent when that value is an error answer. Whatever followed it
// in the same piece of the transfer is left out, so the text does not depend
// on how the body was cut into pieces.
std::string_view FirstValue(std::string_view body);
// "<what> exceeds the limit of <cap as people read it>".
Error TooLarge(std::string_view what, std::size_t cap);
// Appends what fits of piece to an error body; false once kErrorBodyMaxBytes
// is reached, which ends the transfer: the message is kept as far as it goes.
bool KeepErrorBody(std::string* body, std::string_view piece);

// The answer is kept up to kChatAnswerMaxBytes, and the reading ends once its
// first JSON value is complete: through context(), a child of the call's
// context that the exchange must be bound to, so that a body whose end has
// already arrived still finishes (and leaves its connection for the next
// call), while one the server keeps open ends there. One exchange per
// ChatReply; not thread-safe.
class ChatReply {
 public:
  explicit ChatReply(const Context& ctx) : exchange_(ctx.Child()) {}
  // The context to run the exchange under.
  const Context& context() const { return exchange_; }
  bool OnHeaders(int status);
  bool OnBody(std::string_view chunk);
  // What ChatWithContext returns once its exchange has ended with r.
  ErrorOr<ChatResponse> Finish(const http::Response& r);

 private:
  Context exchange_;
  int status_ = 0;
  bool over_ = false;      // the answer ran past its cap
  bool complete_ = false;  // the first value has arrived whole
  std::string body_;
  json::FirstValueScanner first_;
};

}  // namespace tolvex::client
