/*
 * Checks a raw URL piece by piece and rebuilds it in the form libcurl is given, or hides its
 * password for display. ParseUrl cuts the text from the left: scheme, fragment, authority, then
 * path and query, with a helper to judge each piece and the first failure ending the parse. For
 * http and https URLs with a host, libcurl's own parser has the last word. RedactUrl shares none
 * of this parsing, since it must also handle text that ParseUrl refuses.
 */
#include "platform/http/url.h"

#include <curl/curl.h>

#include <cctype>

#include "platform/http/failure_text.h"
#include "platform/text/quote.h"

namespace tolvex::http {
namespace {

bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first &&
         (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool IsUnreservedOrSubDelim(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  static constexpr std::string_view kOther = "-._~!$&'()*+,;=";
  return kOther.find(c) != std::string_view::npos;
}

// The scheme of raw and where the rest starts; an empty scheme when raw names none.
struct SchemeSplit {
  std::string scheme;
  std::size_t rest = 0;
};

ErrorOr<SchemeSplit> SplitScheme(std::string_view raw) {
  // Only a colon ahead of any '/', '?' or '#' can end a scheme: "a/b:c" has none, while
  // "localhost:80" yields the scheme "localhost" and is refused later, in Prepare.
  const std::size_t colon = raw.find_first_of(":/?#");
  if (colon == std::string_view::npos || raw[colon] != ':') return SchemeSplit{};
  if (colon == 0) return Error::ParseUrl("missing protocol scheme");
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(raw[i], i == 0))
      return Error::ParseUrl("first path segment in URL cannot contain colon");
  }
  SchemeSplit s;
  for (std::size_t i = 0; i < colon; ++i) {
    s.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(raw[i]))));
  }
  s.rest = colon + 1;
  return s;
}

// Fails on a '%' that does not start two hex digits, naming the bad escape.
Error CheckEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // An escape cut short by the end fails too: for "%4", i + 2 is 2 and the size is 2. substr
    // clamps, so the message quotes just "%4".
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
      return Error::ParseUrl("invalid URL escape " + text::Quote(s.substr(i, 3)));
    }
  }
  return Error::Ok();
}

// The caller splits at the last '@', so an earlier one lands in user and is refused here, as in
// "a@b@host".
Error CheckUserinfo(std::string_view user) {
  for (char c : user) {
    if (!IsUnreservedOrSubDelim(c) && c != ':' && c != '%')
      return Error::ParseUrl("invalid userinfo");
  }
  return CheckEscapes(user);
}

Error CheckPort(std::string_view colon_port) {
  if (colon_port.empty()) return Error::Ok();
  // A colon and at most five digits keep number at 99999 or less, so it can't overflow before the
  // range test. A lone ":" passes and leaves the port empty.
  bool ok = colon_port[0] == ':' && colon_port.size() <= 6;
  long number = 0;
  for (std::size_t i = 1; ok && i < colon_port.size(); ++i) {
    ok = std::isdigit(static_cast<unsigned char>(colon_port[i])) != 0;
    number = number * 10 + (colon_port[i] - '0');
  }
  ok = ok && number <= 65535;
  if (!ok) return Error::ParseUrl("invalid port " + text::Quote(colon_port) + " after host");
  return Error::Ok();
}

// Brackets admit ':' and '%', which an IPv6 address and its zone need. Outside them both are
// refused, but raw bytes from 0x80 up are let through.
Error CheckHostChars(std::string_view host, bool bracketed) {
  for (char c : host) {
    const bool ok = bracketed
                        ? (IsHex(c) || c == ':' || c == '.' || c == '%' ||
                           std::isalnum(static_cast<unsigned char>(c)))
                        : (IsUnreservedOrSubDelim(c) || static_cast<unsigned char>(c) >= 0x80);
    if (!ok)
      return Error::ParseUrl("invalid character " + text::Quote(std::string(1, c)) +
                             " in host name");
  }
  return Error::Ok();
}

// Fills url->host and url->port from the authority's host part.
Error ParseHostPort(std::string_view hp, Url* url) {
  std::string_view colon_port;
  if (!hp.empty() && hp[0] == '[') {
    const std::size_t close = hp.find(']');
    if (close == std::string_view::npos) return Error::ParseUrl("missing ']' in host");
    // Whatever follows the bracket must be a port: "[::1]x" fails in CheckPort because "x" doesn't
    // start with a colon.
    colon_port = hp.substr(close + 1);
    if (Error e = CheckHostChars(hp.substr(1, close - 1), true); !e.ok()) return e;
    if (Error e = CheckPort(colon_port); !e.ok()) return e;
    url->host = std::string(hp.substr(0, close + 1));
  } else {
    // The last colon starts the port. An IPv6 address without brackets therefore fails: "::1"
    // splits into port ":1" and host ":", and CheckHostChars refuses that colon.
    const std::size_t colon = hp.rfind(':');
    if (colon != std::string_view::npos) colon_port = hp.substr(colon);
    if (Error e = CheckPort(colon_port); !e.ok()) return e;
    url->host = std::string(hp.substr(0, hp.size() - colon_port.size()));
    if (Error e = CheckHostChars(url->host, false); !e.ok()) return e;
  }
  if (colon_port.size() > 1) url->port = std::string(colon_port.substr(1));
  return Error::Ok();
}

// s with the bytes that may not appear raw in a request target percent-encoded.
std::string EncodeUnsafe(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // '%' is not in this set, so escapes already in the URL are not encoded twice: "a%20b c" becomes
  // "a%20b%20c".
  static constexpr std::string_view kUnsafe = " \"<>\\^`{|}";
  std::string out;
  for (char c : s) {
    // Unsigned, because a negative char shifted right would index outside kHex.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || kUnsafe.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Where the authority of raw (after "scheme://") starts and ends, or npos when it has none.
std::pair<std::size_t, std::size_t> FindAuthority(std::string_view raw) {
  const std::size_t sep = raw.find("://");
  if (sep == std::string_view::npos || raw.find_first_of("/?#") < sep) {
    return {std::string_view::npos, 0};
  }
  const std::size_t begin = sep + 3;
  const std::size_t end = std::min(raw.find_first_of("/?#", begin), raw.size());
  return {begin, end};
}

// libcurl's verdict on a URL that passed the checks above, so that a URL libcurl would refuse
// fails as unparseable rather than later as a failed send.
Error CheckWithCurl(const std::string& wire) {
  CURLU* u = curl_url();
  if (!u) return Error::OutOfMemory();
  // The path flag matches CURLOPT_PATH_AS_IS in ConfigureRequest, so dot segments are treated
  // alike in the check and the transfer.
  const CURLUcode code = curl_url_set(u, CURLUPART_URL, wire.c_str(), CURLU_PATH_AS_IS);
  curl_url_cleanup(u);
  if (code == CURLUE_OK) return Error::Ok();
  return Error::ParseUrl(LowerFirst(curl_url_strerror(code)));
}

}  // namespace

ErrorOr<Url> ParseUrl(std::string_view raw) {
  // Covers the whole text, fragment included, before any splitting; a raw line break could
  // otherwise end the request line early.
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Error::ParseUrl("invalid control character in URL");
    }
  }
  ErrorOr<SchemeSplit> split = SplitScheme(raw);
  if (!split.ok()) return split.error();
  Url url;
  url.scheme = split.value().scheme;
  std::string_view rest = raw.substr(split.value().rest);
  rest = rest.substr(0, rest.find('#'));
  std::string_view authority;
  const bool has_authority = rest.substr(0, 2) == "//";
  if (has_authority) {
    const std::size_t end = std::min(rest.find_first_of("/?", 2), rest.size());
    authority = rest.substr(2, end - 2);
    rest = rest.substr(end);
  }
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (Error e = CheckUserinfo(authority.substr(0, at)); !e.ok()) return e;
  }
  if (Error e = ParseHostPort(authority.substr(at == std::string_view::npos ? 0 : at + 1), &url);
      !e.ok()) {
    return e;
  }
  // The query's escapes are not checked, so "?q=100%" goes out as written.
  const std::string_view path = rest.substr(0, rest.find('?'));
  if (Error e = CheckEscapes(path); !e.ok()) return e;
  url.wire = url.scheme + ":";
  if (has_authority) url.wire += "//" + std::string(authority);
  url.wire += EncodeUnsafe(rest);
  // Other schemes and empty hosts skip libcurl's check, which would report them as parse errors;
  // Prepare refuses them with its own texts.
  if ((url.scheme == "http" || url.scheme == "https") && !url.host.empty()) {
    if (Error e = CheckWithCurl(url.wire); !e.ok()) return e;
  }
  return url;
}

std::string RedactUrl(std::string_view raw) {
  const auto [begin, end] = FindAuthority(raw);
  if (begin == std::string_view::npos) return std::string(raw);
  const std::string_view authority = raw.substr(begin, end - begin);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(raw);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(raw);
  std::string out(raw.substr(0, begin + colon + 1));
  out += "***";
  out += raw.substr(begin + at);
  return out;
}

}  // namespace tolvex::http
