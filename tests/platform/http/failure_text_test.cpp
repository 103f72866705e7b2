#include "platform/http/failure_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tolvex::http {
namespace {

// The other letters are lowered, so GET becomes Get, and an empty method reads as Get.
TEST(MethodWordTest, CapitalisesOnlyTheFirstLetter) {
  struct Case {
    std::string in, want;
  } cases[] = {{"GET", "Get"}, {"POST", "Post"}, {"post", "Post"}, {"", "Get"}, {"PATCH", "Patch"}};
  for (const auto& c : cases) EXPECT_EQ(MethodWord(c.in), c.want) << c.in;
}

// A capital followed by another is kept, as in SSL, while a lone A is still lowered.
TEST(LowerFirstTest, KeepsAcronyms) {
  struct Case {
    std::string in, want;
  } cases[] = {{"Bad hostname", "bad hostname"},
               {"SSL connect error", "SSL connect error"},
               {"A", "a"},
               {"", ""},
               {"x", "x"}};
  for (const auto& c : cases) EXPECT_EQ(LowerFirst(c.in), c.want) << c.in;
}

// The password becomes *** and the user name stays; quotes and control characters are escaped.
TEST(RequestFailureTextTest, QuotesTheRedactedUrl) {
  EXPECT_EQ(RequestFailureText("Get", "http://u:pw@h/\"x\"", "EOF"),
            "Get \"http://u:***@h/\\\"x\\\"\": EOF");
  EXPECT_EQ(RequestFailureText("parse", "http://h/\t", "invalid control character in URL"),
            "parse \"http://h/\\t\": invalid control character in URL");
}

TEST(TransportCauseTest, NamesWhatFailed) {
  struct Case {
    CURLcode code;
    // When set, it decides the wording over detail: ECONNREFUSED gives "connection refused"
    // although detail says "Failed to connect". A connect or receive error with 0 here uses the
    // detail, its first letter lowered.
    long os_errno;
    // An empty detail without an errno falls back on the code's own text, as for
    // CURLE_OUT_OF_MEMORY.
    std::string detail, want;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, "Could not resolve host: nosuchhost",
       "dial tcp: lookup nosuchhost: no such host"},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, "Failed to connect",
       "dial tcp 10.0.0.1:8080: connect: connection refused"},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, "",
       "dial tcp 10.0.0.1:8080: connect: no route to host"},
      {CURLE_COULDNT_CONNECT, 0, "Failed to connect",
       "dial tcp 10.0.0.1:8080: connect: failed to connect"},
      {CURLE_OPERATION_TIMEDOUT, 0, "Connection timed out after 300000 ms",
       "dial tcp 10.0.0.1:8080: i/o timeout"},
      {CURLE_RECV_ERROR, ECONNRESET, "Recv failure", "read: connection reset by peer"},
      {CURLE_SEND_ERROR, EPIPE, "Send failure", "write: broken pipe"},
      {CURLE_RECV_ERROR, 0, "Illegal or missing hexadecimal sequence",
       "illegal or missing hexadecimal sequence"},
      {CURLE_GOT_NOTHING, 0, "Empty reply from server", "EOF"},
      {CURLE_PARTIAL_FILE, 0, "transfer closed with 7 bytes remaining", "unexpected EOF"},
      {CURLE_WEIRD_SERVER_REPLY, 0, "Unsupported HTTP version", "malformed HTTP response"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, "SSL certificate problem: self-signed certificate",
       "tls: SSL certificate problem: self-signed certificate"},
      {CURLE_SSL_CONNECT_ERROR, 0, "", "tls: SSL connect error"},
      {CURLE_OUT_OF_MEMORY, 0, "", "out of memory"},
  };
  for (const auto& c : cases) {
    CurlFailure f;
    f.code = c.code;
    f.os_errno = c.os_errno;
    f.detail = c.detail;
    // Host and address are filled in for every row, so rows such as "EOF" also show that they are
    // left out there.
    f.host = "nosuchhost";
    f.address = "10.0.0.1:8080";
    EXPECT_EQ(TransportCause(f), c.want) << curl_easy_strerror(c.code) << " / " << c.os_errno;
  }
}

}  // namespace
}  // namespace tolvex::http
