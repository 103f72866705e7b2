/*
 * Turns a libcurl failure into the one-line text a user reads. TransportCause picks the cause from
 * the result code, preferring the system's errno text where one was recorded and falling back to
 * libcurl's wording; RequestFailureText then puts the method word and the redacted, quoted URL in
 * front of it. System and libcurl messages pass through LowerFirst, since they end up in the
 * middle of a line.
 */
#include "platform/http/failure_text.h"

#include <cctype>
#include <cerrno>
#include <system_error>

#include "platform/http/url.h"
#include "platform/text/quote.h"

namespace tolvex::http {
namespace {

// libcurl's own words, for failures that have no shorter name.
std::string CurlText(const CurlFailure& f) {
  return LowerFirst(f.detail.empty() ? curl_easy_strerror(f.code) : f.detail);
}

bool IsTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

}  // namespace

// EMFILE is the process's own limit on open files, ENFILE the system-wide one.
bool IsOutOfDescriptors(long e) { return e == EMFILE || e == ENFILE; }

std::string ErrnoText(long e) {
  return LowerFirst(std::generic_category().message(static_cast<int>(e)));
}

std::string LowerFirst(std::string s) {
  // Two leading capitals are taken for an acronym: "SSL connect error" stays as it is, while
  // "Connection refused" becomes "connection refused". The size check keeps s[1] in range for
  // one-letter and empty texts.
  const bool acronym = s.size() > 1 && std::isupper(static_cast<unsigned char>(s[1]));
  if (!s.empty() && !acronym)
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string MethodWord(std::string_view method) {
  if (method.empty()) return "Get";
  std::string word;
  for (char c : method)
    word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // The early return for an empty method guarantees a first character here; "POST" has become
  // "post" and now "Post".
  word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

std::string RequestFailureText(std::string_view word, std::string_view url,
                               std::string_view cause) {
  std::string out(word);
  out += ' ';
  out += text::Quote(RedactUrl(url));
  out += ": ";
  out += cause;
  return out;
}

std::string TransportCause(const CurlFailure& f) {
  // Tested before the switch, which has no cases for these codes, so they would otherwise reach
  // the default and lose the "tls: " prefix.
  if (IsTlsFailure(f.code)) return "tls: " + CurlText(f);
  switch (f.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "dial tcp: lookup " + f.host + ": no such host";
    case CURLE_COULDNT_CONNECT:
      // An os_errno of 0 means no system reason is known, so libcurl's text stands in.
      return "dial tcp " + f.address +
             ": connect: " + (f.os_errno ? ErrnoText(f.os_errno) : CurlText(f));
    case CURLE_OPERATION_TIMEDOUT:
      // No transfer time limits are given to libcurl, so only its connect limit can run out.
      return "dial tcp " + f.address + ": i/o timeout";
    case CURLE_GOT_NOTHING:
      return "EOF";
    case CURLE_PARTIAL_FILE:
      return "unexpected EOF";
    case CURLE_RECV_ERROR:
      return f.os_errno ? "read: " + ErrnoText(f.os_errno) : CurlText(f);
    case CURLE_SEND_ERROR:
      return f.os_errno ? "write: " + ErrnoText(f.os_errno) : CurlText(f);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // an answer in no HTTP version we speak
      return "malformed HTTP response";
    default:
      return CurlText(f);
  }
}

}  // namespace tolvex::http
