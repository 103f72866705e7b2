/*
 * Two table-driven tests pin the exact strings by which a call's outcome is labelled: FailureClass
 * for an error, SuccessWarning for an answer that did arrive. Each row pairs an input with the
 * string wanted, and the loops use EXPECT_EQ, so one wrong row does not hide the rows after it.
 */
#include "cmd/failure_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex::cmd {
namespace {

// The rows sit on the edges of the status ranges: 599 is still "upstream" but 600 is
// "other_status", and an error carrying 200 is "upstream" while 204 is not. InBody() turns
// "timeout_headers" into "timeout_body" for deadlines and client limits, yet leaves "connect" and
// "canceled" as they are.
TEST(FailureClassTest, FromKindStatusAndStageAlone) {
  // The texts say nothing, or mislead: only kind, status and stage count.
  const Error status = Error::HttpStatus("timeout");
  struct Case {
    Error error;
    std::string want;
  } cases[] = {
      {status.WithStatus(401), "auth"},
      {status.WithStatus(403), "auth"},
      {status.WithStatus(404), "not_found"},
      {status.WithStatus(429), "rate_limited"},
      {status.WithStatus(400), "bad_request"},
      {status.WithStatus(422), "bad_request"},
      {status.WithStatus(500), "upstream"},
      {status.WithStatus(503), "upstream"},
      {status.WithStatus(599), "upstream"},
      {status.WithStatus(200), "upstream"},
      {status.WithStatus(204), "other_status"},
      {status.WithStatus(302), "other_status"},
      {status.WithStatus(405), "other_status"},
      {status.WithStatus(600), "other_status"},
      {Error::Transport("API错误 401"), "connect"},
      {Error::Transport("x").InBody(), "connect"},
      {Error::ParseUrl("x"), "connect"},
      {Error::Deadline("x"), "timeout_headers"},
      {Error::ClientLimit("x"), "timeout_headers"},
      {Error::Deadline("x").InBody(), "timeout_body"},
      {Error::ClientLimit("x").InBody(), "timeout_body"},
      {Error::Decode("x"), "bad_reply"},
      {Error::UnexpectedEof(), "bad_reply"},
      {Error::Eof(), "bad_reply"},
      {Error::TooLarge("x"), "bad_reply"},
      {Error::Canceled("x"), "canceled"},
      {Error::Canceled("x").InBody(), "canceled"},
  };
  for (const auto& c : cases) {
    // The rows have no name, so a failure prints the three inputs that identify one.
    EXPECT_EQ(FailureClass(c.error), c.want)
        << static_cast<int>(c.error.kind()) << " " << c.error.status() << " " << c.error.in_body();
  }
}

client::ChatResponse Answer(std::string content, std::string finish, bool reasoned = false) {
  client::ChatResponse r;
  // Choices starts out unset; the list must exist before push_back reaches through it.
  r.Choices.emplace();
  r.Choices->push_back({.Index = 0,
                        .Message = {.Role = "assistant", .Content = std::move(content)},
                        .FinishReason = std::move(finish)});
  r.Reasoned = reasoned;
  return r;
}

TEST(SuccessWarningTest, EmptyOutputThenTruncated) {
  // Choices stays unset here, whereas empty_list below holds a list with no elements; both must
  // give "empty_output".
  client::ChatResponse no_choice;
  client::ChatResponse empty_list;
  empty_list.Choices.emplace();
  // Emptiness outranks truncation: "" with "length" gives "empty_output". With reasoned set, empty
  // content no longer counts as empty, so the same pair gives "truncated", and "" with "stop"
  // gives no warning.
  struct Case {
    std::string name;
    client::ChatResponse answer;
    std::string want;
  } cases[] = {
      {"answer", Answer("hi", "stop"), ""},
      {"no finish reason", Answer("hi", ""), ""},
      {"cut at the token limit", Answer("hi", "length"), "truncated"},
      {"empty content", Answer("", "stop"), "empty_output"},
      {"empty and cut", Answer("", "length"), "empty_output"},
      {"reasoning only", Answer("", "stop", true), ""},
      {"reasoning only, cut", Answer("", "length", true), "truncated"},
      {"no choices", no_choice, "empty_output"},
      {"empty choices", empty_list, "empty_output"},
  };
  for (const auto& c : cases) EXPECT_EQ(SuccessWarning(c.answer), c.want) << c.name;
}

}  // namespace
}  // namespace tolvex::cmd
