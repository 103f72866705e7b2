#include "platform/error.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex {
namespace {

TEST(ErrorTest, KindAndTextTravelTogether) {
  struct Case {
    Error error;
    ErrorKind kind;
    std::string text;
  } cases[] = {
      {Error::Eof(), ErrorKind::kEof, "EOF"},
      {Error::UnexpectedEof(), ErrorKind::kUnexpectedEof, "unexpected EOF"},
      {Error::OutOfMemory(), ErrorKind::kOutOfMemory, "out of memory"},
      {Error::Canceled("Post \"u\": context canceled"), ErrorKind::kCanceled,
       "Post \"u\": context canceled"},
      {Error::HttpStatus("API错误 500: x"), ErrorKind::kHttpStatus, "API错误 500: x"},
      {Error::Of(ErrorKind::kIo, ""), ErrorKind::kIo, ""},  // an empty text is still a failure
      {Error::Decode("a").Retold("json: a"), ErrorKind::kDecode, "json: a"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.error.ok()) << c.text;
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_TRUE(c.error.Is(c.kind)) << c.text;
    EXPECT_EQ(c.error.message(), c.text);
  }
  EXPECT_TRUE(Error::Ok().ok());
  EXPECT_EQ(Error::Ok().message(), "");
}

TEST(ErrorTest, StatusAndStageTravelWithTheFailureAndItsRetelling) {
  const Error plain = Error::Deadline("context deadline exceeded");
  EXPECT_EQ(plain.status(), 0);
  EXPECT_FALSE(plain.in_body());
  const Error marked = plain.InBody().WithStatus(503);
  EXPECT_EQ(marked.status(), 503);
  EXPECT_TRUE(marked.in_body());
  EXPECT_TRUE(marked.Is(ErrorKind::kDeadline));
  EXPECT_EQ(marked.message(), plain.message());
  const Error retold = marked.Retold("Post \"u\": context deadline exceeded");
  EXPECT_EQ(retold.status(), 503);
  EXPECT_TRUE(retold.in_body());
  EXPECT_TRUE(retold.Is(ErrorKind::kDeadline));
  EXPECT_EQ(retold.message(), "Post \"u\": context deadline exceeded");
}

TEST(ErrorTest, AResultHoldsAValueOrAFailure) {
  const ErrorOr<int> value = 7;
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), 7);
  const ErrorOr<int> failed = Error::TooLarge("too big");
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().Is(ErrorKind::kTooLarge));
}

// Success cannot be passed off as a failure, nor a failure made from nothing.
TEST(ErrorDeathTest, SuccessIsNoFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ ErrorOr<int> r = Error::Ok(); }, "");
  EXPECT_DEATH({ (void)Error::Of(ErrorKind::kNone, "x"); }, "");
  EXPECT_DEATH({ (void)Error::Ok().Retold("x"); }, "");
}

}  // namespace
}  // namespace tolvex
