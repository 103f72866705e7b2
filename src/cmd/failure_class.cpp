/*
 * Turns a failed call's error, or a successful answer, into a short fixed word. FailureClass
 * switches on the error's kind and passes only kHttpStatus on to StatusClass, which sorts by
 * number; SuccessWarning looks at the first choice alone. No state is kept, and the returned views
 * point at string literals, so they stay valid for the whole run.
 */
#include "cmd/failure_class.h"

namespace tolvex::cmd {
namespace {

std::string_view StatusClass(int status) {
  switch (status) {
    case 401:
    case 403:
      return "auth";
    case 404:
      return "not_found";
    case 429:
      return "rate_limited";
    case 400:
    case 422:
      return "bad_request";
    case 200:  // the answer said it had failed
      return "upstream";
    default:
      return status >= 500 && status <= 599 ? "upstream" : "other_status";
  }
}

}  // namespace

std::string_view FailureClass(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::kHttpStatus:
      return StatusClass(error.status());
    case ErrorKind::kCanceled:
      return "canceled";
    case ErrorKind::kDeadline:
    case ErrorKind::kClientLimit:
      return error.in_body() ? "timeout_body" : "timeout_headers";
    case ErrorKind::kEof:
    case ErrorKind::kUnexpectedEof:
    case ErrorKind::kDecode:
    case ErrorKind::kTooLarge:
    case ErrorKind::kOutOfMemory:  // an answer too large to hold
      return "bad_reply";
    case ErrorKind::kTransport:
    case ErrorKind::kParseUrl:
    case ErrorKind::kIo:
    case ErrorKind::kInvalid:
    case ErrorKind::kNone:
      break;
  }
  // What kept the exchange from being made or finished: the road to the gateway.
  return "connect";
}

std::string_view SuccessWarning(const client::ChatResponse& answer) {
  if (!answer.Choices || answer.Choices->empty()) return "empty_output";
  const client::ChatChoice& first = answer.Choices->front();
  // Tested before the finish reason, so an answer with neither content nor reasoning that stopped
  // at "length" gives empty_output, not truncated.
  if (first.Message.Content.empty() && !answer.Reasoned) return "empty_output";
  if (first.FinishReason == "length") return "truncated";
  return "";
}

}  // namespace tolvex::cmd
