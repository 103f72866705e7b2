#include "client/chat_reply.h"

#include <string>

#include "client/answer_error.h"
#include "platform/json/pull_reader.h"

namespace tolvex::client {
namespace {

// A cap's size as people read it: "16 MiB", "64 KiB", "1 GiB".
std::string Size(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 30) && bytes % (std::size_t{1} << 30) == 0) {
    return std::to_string(bytes >> 30) + " GiB";
  }
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string_view FirstValue(std::string_view body) {
  json::FirstValueScanner scanner;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (scanner.Feed(body.substr(i, 1))) return body.substr(0, i + 1);
  }
  return body;
}

Error TooLarge(std::string_view what, std::size_t cap) {
  return Error::TooLarge(std::string(what) + " exceeds the limit of " + Size(cap));
}

bool KeepErrorBody(std::string* body, std::string_view piece) {
  body->append(piece.substr(0, kErrorBodyMaxBytes - body->size()));
  return body->size() < kErrorBodyMaxBytes;
}

bool ChatReply::OnHeaders(int status) {
  status_ = status;
  return true;
}

bool ChatReply::OnBody(std::string_view piece) {
  if (status_ != 200) return KeepErrorBody(&body_, piece);
  if (piece.size() > kChatAnswerMaxBytes - body_.size()) {
    over_ = true;
    return false;
  }
  if (complete_) return false;  // what follows the value is not examined
  body_.append(piece);
  if (first_.Feed(piece)) {
    complete_ = true;
    exchange_.Cancel();
  }
  return true;
}

ErrorOr<ChatResponse> ChatReply::Finish(const http::Response& r) {
  if (status_ == 0) return r.error;  // nothing arrived: send error or a limit before the headers
  // For an error status, a failure while reading is ignored: what arrived is the message.
  if (status_ != 200) return GatewayError(status_, body_);
  if (over_) return TooLarge("chat answer", kChatAnswerMaxBytes);
  json::PullReader reader(body_);
  ChatResponse resp;
  const Error err = reader.Read(kChatResponseTable, &resp, json::ParseMode::kFirstValue);
  // Only an answer without a choice, or one the record does not take, can be
  // an error answer: answers with choices are never read twice.
  if ((!err.ok() || !resp.Choices || resp.Choices->empty()) &&
      IsErrorAnswer(body_, json::ParseMode::kFirstValue)) {
    return GatewayError(200, FirstValue(body_));
  }
  if (err.ok()) {
    // Reasoning is read only for an answer without content: a second pass over a rare body.
    if (resp.Choices && !resp.Choices->empty() && resp.Choices->front().Message.Content.empty()) {
      resp.Reasoned = AnswerHasReasoning(body_);
    }
    return resp;
  }
  // When the reading was cut short and the value ran past what arrived, the
  // cut is the failure.
  if (!complete_ && reader.ran_out() && !r.error.ok()) return r.error;
  return err;
}

}  // namespace tolvex::client
