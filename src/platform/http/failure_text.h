#pragma once
// The texts of failed exchanges, formed here once so that every caller reports them alike.

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace tolvex::http {

inline constexpr std::string_view kCanceledText = "context canceled";
inline constexpr std::string_view kDeadlineText = "context deadline exceeded";
inline constexpr std::string_view kLimitAwaitingHeadersText =
    "context deadline exceeded (client time limit exceeded while awaiting headers)";
inline constexpr std::string_view kLimitReadingBodyText =
    "context deadline exceeded (client time limit or cancellation while reading body)";

// The method as a word: its first letter upper-case, the rest lower-case ("Get", "Post");
// "Get" for an empty method.
std::string MethodWord(std::string_view method);

// Library messages as causes: s with its first letter lower-case, unless it opens an acronym.
std::string LowerFirst(std::string s);

// `Word "URL": cause`, the form of every failure before the response headers: the URL with its
// password hidden, in double quotes with escapes.
std::string RequestFailureText(std::string_view word, std::string_view url, std::string_view cause);

// True for the errno of a descriptor that could not be had: the process's limit on open files
// (EMFILE) or the system's (ENFILE).
bool IsOutOfDescriptors(long e);

// The system's reason for errno e, lower-case first: "too many open files".
std::string ErrnoText(long e);

// What libcurl reported about a transfer that it ended with an error.
struct CurlFailure {
  CURLcode code = CURLE_OK;
  long os_errno = 0;    // the system error behind the failure, 0 when unknown
  std::string detail;   // libcurl's error buffer; may be empty
  std::string host;     // the host as the URL names it
  std::string address;  // "ip:port" (or "host:port") of the peer tried
};

// A short cause naming what failed: "dial tcp 127.0.0.1:1: connect: connection refused",
// "dial tcp: lookup nosuchhost: no such host", "read: connection reset by peer", "EOF" for a
// connection closed before any byte of a response, "unexpected EOF" for one closed inside it.
std::string TransportCause(const CurlFailure& f);

}  // namespace tolvex::http
