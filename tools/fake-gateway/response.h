// An answer described as data (status, body pieces, timing faults) and its
// translation into the byte-level steps a connection carries out.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace fake {

using Bytes = std::shared_ptr<const std::string>;

Bytes MakeBytes(std::string s);

// One action on a connection: write bytes, wait, or end the connection.
struct Step {
  enum class Kind {
    kSend,   // write `bytes`
    kWait,   // let `wait_ms` pass (other connections keep being served)
    kClose,  // close the connection in the normal way
    kReset,  // close with SO_LINGER 0, so the peer sees a reset
  };
  Kind kind = Kind::kSend;
  Bytes bytes;
  int wait_ms = 0;
};
using Plan = std::vector<Step>;

// A piece of the body, written `wait_ms` after the previous one.
struct BodyPiece {
  int wait_ms = 0;
  Bytes data;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  bool chunked = false;  // false: one Content-Length body
  std::vector<BodyPiece> pieces;
  int delay_ms = 0;                   // before anything is written
  bool reset_before_headers = false;  // after the delay, reset instead of answering
  int stall_after_headers_ms = 0;     // between the header block and the body
  // >= 0: write only this many body bytes (counted without chunk framing),
  // then close the connection.
  long long close_after_bytes = -1;
  bool keep_alive = true;

  // A whole answer with one body.
  static Response Whole(int status, std::string body,
                        std::string content_type = "application/json");
};

// The steps that write `r`. A chunked body ends with the zero-size chunk; a
// connection that is not kept alive ends with kClose.
Plan BuildPlan(const Response& r);

// The reason phrase for a status code ("OK", "Not Found", ...; "Status" when unknown).
const char* ReasonPhrase(int status);

}  // namespace fake
