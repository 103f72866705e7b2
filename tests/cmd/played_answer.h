#pragma once
// How the fake transports of the command tests hand a scripted answer to an
// exchange's callbacks, as the real transport would.

#include <string>
#include <vector>

#include "platform/http/transport.h"

namespace tolvex::cmd::testing {

// Status 0 is a transport failure with the text `failure` before any header;
// otherwise the status goes to on_headers, then each piece to on_body, and a
// false from either closes the exchange.
inline http::Response PlayAnswer(int status, const std::string& failure,
                                 const std::vector<std::string>& pieces,
                                 const http::HeadersCallback& on_headers,
                                 const http::BodyCallback& on_body) {
  http::Response r;
  if (status == 0) {
    r.outcome = http::Outcome::kSendError;
    r.error = Error::Transport(failure);
    return r;
  }
  r.status = status;
  if (on_headers && !on_headers(r.status)) {
    r.outcome = http::Outcome::kStoppedByCaller;
    return r;
  }
  for (const std::string& piece : pieces) {
    if (on_body && !on_body(piece)) {
      r.outcome = http::Outcome::kStoppedByCaller;
      return r;
    }
  }
  return r;
}

}  // namespace tolvex::cmd::testing
