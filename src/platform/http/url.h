#pragma once
// Request URLs: the checks made before anything is sent, and the form shown in error texts.

#include <string>
#include <string_view>

#include "platform/error.h"

namespace tolvex::http {

// A request URL taken apart as far as the transport needs it.
struct Url {
  std::string scheme;  // lower case; empty when the URL names none
  std::string host;    // as written; an IPv6 literal keeps its brackets; may be empty
  std::string port;    // the digits after the host's colon; may be empty
  std::string wire;    // what libcurl is given: no fragment, unsafe bytes in path and query
                       // percent-encoded
};

// Splits raw. Fails, with the bare reason as the message (such as "missing protocol scheme" or
// `invalid port ":x" after host`), when raw holds a control character, a colon where a scheme
// would start, a malformed user part, host or port, or a bad percent escape in its path. A URL
// without scheme or host is no parse failure: sending it fails instead.
ErrorOr<Url> ParseUrl(std::string_view raw);

// raw with the password of its user part replaced by "***", otherwise unchanged. Works on any
// text, parseable or not, so that error texts never show a password.
std::string RedactUrl(std::string_view raw);

}  // namespace tolvex::http
