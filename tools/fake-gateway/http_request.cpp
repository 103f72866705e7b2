/*
 * Turns the bytes a connection has buffered so far into one Request, or reports that more are
 * needed. ParseRequest finds the end of the header block, fills in the request line and headers,
 * then takes the body by chunked coding or by length. Nothing is remembered between calls, so
 * after kIncomplete the caller passes the same bytes again with more appended, and after kComplete
 * it must drop *consumed bytes before parsing the next request.
 */
#include "http_request.h"

#include <strings.h>

#include <cstdlib>

namespace fake {
namespace {

constexpr size_t kMaxHeaderBlock = 1 << 20;
constexpr size_t kMaxBody = size_t(1) << 30;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Finds a word inside a longer header value, so "Keep-Alive, TE" matches "keep-alive". The bound
// adds to i instead of subtracting from hay.size(), which would wrap around for a needle longer
// than hay.
bool ContainsNoCase(std::string_view hay, std::string_view needle) {
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (EqualsNoCase(hay.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Splits the line "METHOD SP TARGET SP VERSION".
bool ParseRequestLine(std::string_view line, Request* out) {
  // "GET /v1/models HTTP/1.1" gives a = 3 and b = 14, hence a target of 10 characters. Two spaces
  // in a row give an empty target, which fails below.
  size_t a = line.find(' ');
  if (a == std::string_view::npos) return false;
  size_t b = line.find(' ', a + 1);
  if (b == std::string_view::npos) return false;
  out->method.assign(line.substr(0, a));
  out->target.assign(line.substr(a + 1, b - a - 1));
  out->version.assign(line.substr(b + 1));
  return !out->method.empty() && !out->target.empty() && out->version.rfind("HTTP/1.", 0) == 0;
}

// Decodes a chunked body starting at `buf`; kComplete sets *used to the bytes
// taken, trailers included.
ParseStatus DecodeChunked(std::string_view buf, std::string* body, size_t* used) {
  body->clear();
  size_t pos = 0;
  for (;;) {
    size_t eol = buf.find("\r\n", pos);
    if (eol == std::string_view::npos) return ParseStatus::kIncomplete;
    char* end = nullptr;
    // strtoull needs a terminated string, hence the copy. It stops at the first character that is
    // not a hex digit, so a chunk extension is ignored: "5;x=1" reads as 5.
    std::string size_text(buf.substr(pos, eol - pos));
    unsigned long long size = std::strtoull(size_text.c_str(), &end, 16);
    // The upper bound also catches a number that overflowed, and it keeps pos + size + 2 below
    // from wrapping.
    if (end == size_text.c_str() || size > kMaxBody) return ParseStatus::kBad;
    pos = eol + 2;
    if (size == 0) {
      // Trailer fields end with an empty line.
      for (;;) {
        size_t t = buf.find("\r\n", pos);
        if (t == std::string_view::npos) return ParseStatus::kIncomplete;
        bool empty = t == pos;
        pos = t + 2;
        if (empty) break;
      }
      *used = pos;
      return ParseStatus::kComplete;
    }
    if (buf.size() < pos + size + 2) return ParseStatus::kIncomplete;
    body->append(buf.substr(pos, size));
    pos += size + 2;
  }
}

}  // namespace

// The view points into this request's own strings, so it is stale once the headers change.
std::string_view Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsNoCase(n, name)) return v;
  }
  return {};
}

std::string_view Request::Path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

ParseStatus ParseRequest(std::string_view buf, Request* out, size_t* consumed,
                         bool* wants_continue) {
  *wants_continue = false;
  // Tolerate empty lines before a request.
  size_t start = 0;
  while (start + 1 < buf.size() && buf[start] == '\r' && buf[start + 1] == '\n') start += 2;
  // head_end counts from the start of buf, so skipped empty lines are included in *consumed.
  size_t head_end = buf.find("\r\n\r\n", start);
  if (head_end == std::string_view::npos) {
    return buf.size() > kMaxHeaderBlock ? ParseStatus::kBad : ParseStatus::kIncomplete;
  }
  std::string_view head = buf.substr(start, head_end - start);
  size_t eol = head.find("\r\n");
  if (!ParseRequestLine(head.substr(0, eol), out)) return ParseStatus::kBad;
  out->headers.clear();
  // eol is the line break before the header about to be read. A request without headers starts
  // with npos and skips the loop.
  while (eol != std::string_view::npos) {
    size_t next = head.find("\r\n", eol + 2);
    std::string_view line =
        head.substr(eol + 2, next == std::string_view::npos ? next : next - eol - 2);
    eol = next;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return ParseStatus::kBad;
    out->headers.emplace_back(std::string(line.substr(0, colon)),
                              std::string(Trim(line.substr(colon + 1))));
  }
  std::string_view connection = out->Header("Connection");
  out->keep_alive = out->version == "HTTP/1.1" ? !ContainsNoCase(connection, "close")
                                               : ContainsNoCase(connection, "keep-alive");
  size_t body_start = head_end + 4;
  std::string_view rest = buf.substr(body_start);
  bool expect = ContainsNoCase(out->Header("Expect"), "100-continue");
  // Chunked coding is tested first, so it overrides a Content-Length sent along with it.
  if (ContainsNoCase(out->Header("Transfer-Encoding"), "chunked")) {
    size_t used = 0;
    ParseStatus s = DecodeChunked(rest, &out->body, &used);
    if (s == ParseStatus::kIncomplete) *wants_continue = expect;
    if (s == ParseStatus::kComplete) *consumed = body_start + used;
    return s;
  }
  std::string length_text(out->Header("Content-Length"));
  unsigned long long length = 0;
  if (!length_text.empty()) {
    char* end = nullptr;
    length = std::strtoull(length_text.c_str(), &end, 10);
    if (*end != '\0' || length > kMaxBody) return ParseStatus::kBad;
  }
  if (rest.size() < length) {
    *wants_continue = expect;
    return ParseStatus::kIncomplete;
  }
  out->body.assign(rest.substr(0, length));
  *consumed = body_start + length;
  return ParseStatus::kComplete;
}

}  // namespace fake
