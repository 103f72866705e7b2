/*
 * Turns a Response into the Plan of sends, waits and endings that writes it. BuildPlan works in
 * wire order: delay, optional reset, header block, stall, body pieces, ending. Delays and faults
 * become steps instead of being acted out, so nothing here blocks or touches a socket. Bytes are
 * shared and immutable, so an uncut piece of an unchunked body enters the plan without a copy.
 */
#include "response.h"

#include <cstdio>

namespace fake {
namespace {

// HTTP gives these statuses no body, so HeaderBlock leaves out type and length and BuildPlan skips
// the pieces.
bool HasNoBody(int status) {
  return status == 204 || status == 304 || (status >= 100 && status < 200);
}

std::string HeaderBlock(const Response& r, size_t body_length) {
  std::string h = "HTTP/1.1 " + std::to_string(r.status) + " " + ReasonPhrase(r.status) + "\r\n";
  if (!HasNoBody(r.status)) {
    h += "Content-Type: " + r.content_type + "\r\n";
    if (r.chunked) {
      h += "Transfer-Encoding: chunked\r\nCache-Control: no-cache\r\n";
    } else {
      h += "Content-Length: " + std::to_string(body_length) + "\r\n";
    }
  }
  h += r.keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return h;
}

// The size line announces all of `data` even when only `keep` bytes follow, so a cut ends inside
// the chunk: 10 bytes with keep = 4 give "a\r\n", 4 bytes and no closing line break.
Bytes ChunkFrame(const std::string& data, size_t keep) {
  char size[24];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string frame = size;
  frame.append(data, 0, keep);
  if (keep == data.size()) frame += "\r\n";
  return MakeBytes(std::move(frame));
}

}  // namespace

Bytes MakeBytes(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

Response Response::Whole(int status, std::string body, std::string content_type) {
  Response r;
  r.status = status;
  r.content_type = std::move(content_type);
  r.pieces.push_back({0, MakeBytes(std::move(body))});
  return r;
}

Plan BuildPlan(const Response& r) {
  Plan plan;
  auto wait = [&](int ms) {
    if (ms > 0) plan.push_back({Step::Kind::kWait, nullptr, ms});
  };
  wait(r.delay_ms);
  if (r.reset_before_headers) {
    plan.push_back({Step::Kind::kReset, nullptr, 0});
    return plan;
  }
  bool bodyless = HasNoBody(r.status);
  size_t length = 0;
  if (!bodyless) {
    // Each piece must have its data set. The length covers the whole body even when
    // close_after_bytes will cut it, so the client can tell that bytes are missing.
    for (const BodyPiece& p : r.pieces) length += p.data->size();
  }
  plan.push_back({Step::Kind::kSend, MakeBytes(HeaderBlock(r, length)), 0});
  wait(r.stall_after_headers_ms);
  // Bytes of body still allowed before the cut; negative means no cut.
  long long budget = r.close_after_bytes;
  for (size_t i = 0; i < r.pieces.size() && !bodyless; ++i) {
    const BodyPiece& p = r.pieces[i];
    // With pieces of 5 and 10 bytes and a limit of 8, the first takes 5, the second is cut to 3,
    // and the budget is 0. A limit of 0 stops before the first piece's wait.
    if (budget == 0) break;
    wait(p.wait_ms);
    size_t keep = p.data->size();
    if (budget > 0 && static_cast<long long>(keep) > budget) keep = static_cast<size_t>(budget);
    if (r.chunked) {
      // A zero-size chunk would end the body, so an empty piece contributes only its wait.
      if (!p.data->empty()) plan.push_back({Step::Kind::kSend, ChunkFrame(*p.data, keep), 0});
    } else if (keep == p.data->size()) {
      plan.push_back({Step::Kind::kSend, p.data, 0});
    } else {
      plan.push_back({Step::Kind::kSend, MakeBytes(p.data->substr(0, keep)), 0});
    }
    if (budget > 0) budget -= static_cast<long long>(keep);
  }
  // A limit above the body size leaves budget positive and the answer ends normally. A limit equal
  // to it closes here, so a chunked body lacks its final chunk.
  if (r.close_after_bytes >= 0 && budget == 0) {
    plan.push_back({Step::Kind::kClose, nullptr, 0});
    return plan;
  }
  if (r.chunked && !bodyless) plan.push_back({Step::Kind::kSend, MakeBytes("0\r\n\r\n"), 0});
  if (!r.keep_alive) plan.push_back({Step::Kind::kClose, nullptr, 0});
  return plan;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

}  // namespace fake
