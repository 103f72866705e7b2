#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace tolvex::http {
namespace {

TEST(ParseUrlTest, RejectsUnparseableUrlsWithTheReason) {
  struct Case {
    std::string in, reason;
  } cases[] = {
      {"://x/v1/models", "missing protocol scheme"},
      {":8080", "missing protocol scheme"},
      {"http://host/a\tb", "invalid control character in URL"},
      {"http://host/\x7f", "invalid control character in URL"},
      {std::string("http://h\0/", 10), "invalid control character in URL"},
      {"1http://host/", "first path segment in URL cannot contain colon"},
      {"ht tp://host/", "first path segment in URL cannot contain colon"},
      {"127.0.0.1:8080/v1", "first path segment in URL cannot contain colon"},
      {"http://127.0.0.1:x/", "invalid port \":x\" after host"},
      {"http://127.0.0.1:80x", "invalid port \":80x\" after host"},
      {"http://127.0.0.1:65536/", "invalid port \":65536\" after host"},
      {"http://127.0.0.1:1234567/", "invalid port \":1234567\" after host"},
      {"http://[::1/", "missing ']' in host"},
      {"http://[::1]x/", "invalid port \"x\" after host"},
      {"http://[::1]:y/", "invalid port \":y\" after host"},
      {"http://ho st/", "invalid character \" \" in host name"},
      {"http://host\"/", "invalid character \"\\\"\" in host name"},
      {"http://us er@host/", "invalid userinfo"},
      {"http://host/%zz", "invalid URL escape \"%zz\""},
      {"http://host/a%2", "invalid URL escape \"%2\""},
  };
  for (const auto& c : cases) {
    const ErrorOr<Url> r = ParseUrl(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().message(), c.reason) << c.in;
  }
}

TEST(ParseUrlTest, SplitsWhatItAcceptsAndPreparesTheWireForm) {
  struct Case {
    std::string in, scheme, host, port, wire;
  } cases[] = {
      {"http://127.0.0.1:8080/v1/models", "http", "127.0.0.1", "8080",
       "http://127.0.0.1:8080/v1/models"},
      {"HTTPS://Gateway.example/v1", "https", "Gateway.example", "", "https://Gateway.example/v1"},
      {"http://u:p%40ss@h:1//v1/models", "http", "h", "1", "http://u:p%40ss@h:1//v1/models"},
      {"http://[::1]:9/x?q=a b#frag", "http", "[::1]", "9", "http://[::1]:9/x?q=a%20b"},
      {"http://h/路径|x", "http", "h", "", "http://h/%E8%B7%AF%E5%BE%84%7Cx"},
      {"http://h:/", "http", "h", "", "http://h:/"},
      {"ftp://files/x", "ftp", "files", "", "ftp://files/x"},
      {"localhost:8080/v1", "localhost", "", "", "localhost:8080/v1"},
      {"http:///v1/models", "http", "", "", "http:///v1/models"},
      {"", "", "", "", ":"},
      {"/v1/models", "", "", "", ":/v1/models"},
  };
  for (const auto& c : cases) {
    const ErrorOr<Url> r = ParseUrl(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(r.value().scheme, c.scheme) << c.in;
    EXPECT_EQ(r.value().host, c.host) << c.in;
    EXPECT_EQ(r.value().port, c.port) << c.in;
    EXPECT_EQ(r.value().wire, c.wire) << c.in;
  }
}

TEST(RedactUrlTest, HidesOnlyThePassword) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://user:secret@host/v1", "http://user:***@host/v1"},
      {"http://user:@host/", "http://user:***@host/"},
      {"http://user@host/", "http://user@host/"},
      {"http://u:p@ss@host:1/x", "http://u:***@host:1/x"},
      {"http://host/path?next=http://a:b@c/", "http://host/path?next=http://a:b@c/"},
      {"http://u:pw@host:x/\n", "http://u:***@host:x/\n"},
      {"ftp://u:pw@h", "ftp://u:***@h"},
      {"no scheme u:pw@h", "no scheme u:pw@h"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactUrl(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tolvex::http
