// Incremental parsing of HTTP/1.1 requests from a connection's input buffer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake {

struct Request {
  std::string method;
  std::string target;   // as sent, query included
  std::string version;  // "HTTP/1.1"
  // Header names and values exactly as received (value without the
  // surrounding optional white space), in arrival order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // decoded when the body came in chunks
  bool keep_alive = true;

  // The first header whose name equals `name` without regard to case, or "".
  std::string_view Header(std::string_view name) const;
  // The target without its query part.
  std::string_view Path() const;
};

enum class ParseStatus {
  kIncomplete,  // more bytes are needed
  kComplete,    // *out is filled and *consumed bytes belong to it
  kBad,         // malformed; the connection should be answered 400 and closed
};

// Parses one request from the start of `buf`. On kIncomplete,
// *wants_continue is set when the header block is complete and the client
// asked for "100-continue" before sending its body.
ParseStatus ParseRequest(std::string_view buf, Request* out, size_t* consumed,
                         bool* wants_continue);

}  // namespace fake
