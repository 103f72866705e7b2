#pragma once
// Running one exchange in a test and keeping everything the callbacks saw.

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/http/client.h"

namespace tolvex::http::testing {

// The tests talk to their own servers on 127.0.0.1 only: no proxy from the environment may come
// between. Cleared while the process is still single-threaded.
inline const bool kProxiesCleared = [] {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  return true;
}();

struct Seen {
  Response response;
  std::vector<int> statuses;        // one entry per on_headers call
  std::vector<std::string> chunks;  // the body pieces in arrival order

  std::string body() const {
    std::string all;
    for (const std::string& c : chunks) all += c;
    return all;
  }
};

// after_chunk, when set, runs after each piece has been kept.
inline Seen Perform(Transport& t, const Request& req, const Context& ctx = Context::Background(),
                    const std::function<void()>& after_chunk = nullptr) {
  Seen seen;
  seen.response = t.Do(
      req, ctx,
      [&](int status) {
        seen.statuses.push_back(status);
        return true;
      },
      [&](std::string_view chunk) {
        seen.chunks.emplace_back(chunk);
        if (after_chunk) after_chunk();
        return true;
      });
  return seen;
}

inline Request Get(std::string url) {
  Request r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

}  // namespace tolvex::http::testing
