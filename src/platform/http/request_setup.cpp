#include "platform/http/request_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/quote.h"

namespace tolvex::http {
namespace {

bool IsToken(std::string_view s) {
  static constexpr std::string_view kOther = "!#$%&'*+-.^_`|~";
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && kOther.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool IsFieldValue(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t') || b == 0x7f) return false;
  }
  return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool HasHeader(const Request& req, std::string_view name) {
  for (const Header& h : req.headers) {
    if (EqualsIgnoreCase(h.name, name)) return true;
  }
  return false;
}

bool Append(HeaderList* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list->get(), line.c_str());
  if (!grown) return false;
  list->release();
  list->reset(grown);
  return true;
}

// The caller's headers, then blanks that stop libcurl from adding its defaults: an entry
// "Name:" removes libcurl's header of that name, "Name;" sends a header with an empty value.
ErrorOr<HeaderList> BuildHeaders(const Request& req) {
  HeaderList list;
  bool ok = true;
  for (const Header& h : req.headers) {
    ok = ok && Append(&list, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  if (!HasHeader(req, "Accept")) ok = ok && Append(&list, "Accept:");
  if (!HasHeader(req, "Expect")) ok = ok && Append(&list, "Expect:");
  if (req.body && !HasHeader(req, "Content-Type")) ok = ok && Append(&list, "Content-Type:");
  if (!ok) return Error::OutOfMemory();
  return list;
}

void SetBody(CURL* easy, const std::string& body) {
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
}

void ConfigureMethod(CURL* easy, const Request& req) {
  const std::string& method = req.method.empty() ? std::string("GET") : req.method;
  if (req.body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    SetBody(easy, *req.body);
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// Runs before each attempt to send the request: the first, and each one libcurl makes on a fresh
// connection after a reused one died before answering.
int OnAttempt(void* user, char* /*peer_ip*/, char* /*local_ip*/, int /*peer_port*/,
              int /*local_port*/) {
  auto* g = static_cast<ResendGuard*>(user);
  if (++g->attempts == 1) return CURL_PREREQFUNC_OK;
  // The bytes of request heads written so far, over all attempts; the head goes out first.
  long written = 0;
  curl_easy_getinfo(g->easy, CURLINFO_REQUEST_SIZE, &written);
  if (g->idempotent ? g->attempts <= 2 : written == 0) return CURL_PREREQFUNC_OK;
  // libcurl tries again only after an attempt that ended cleanly before any byte of an answer,
  // or with a failed read, which has written the error buffer.
  g->refused = g->errbuf && g->errbuf[0] ? CURLE_RECV_ERROR : CURLE_GOT_NOTHING;
  curl_easy_getinfo(g->easy, CURLINFO_OS_ERRNO, &g->os_errno);
  return CURL_PREREQFUNC_ABORT;
}

// A non-empty environment variable, or nullptr.
const char* EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// The CAs trusted for HTTPS: a bundle named by CURL_CA_BUNDLE or SSL_CERT_FILE
// and a hashed directory named by SSL_CERT_DIR replace the system's store;
// whichever of the two is not named is then not used at all.
// Read from the environment once per process, not once per request.
struct Trust {
  std::optional<std::string> file, dir;
};
const Trust& TrustFromEnvironment() {
  static const Trust trust = [] {
    Trust t;
    const char* file = EnvValue("CURL_CA_BUNDLE");
    if (file == nullptr) file = EnvValue("SSL_CERT_FILE");
    if (file != nullptr) t.file = file;
    if (const char* dir = EnvValue("SSL_CERT_DIR")) t.dir = dir;
    return t;
  }();
  return trust;
}

void ConfigureTrust(CURL* easy) {
  const Trust& trust = TrustFromEnvironment();
  if (!trust.file && !trust.dir) return;
  curl_easy_setopt(easy, CURLOPT_CAINFO, trust.file ? trust.file->c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, trust.dir ? trust.dir->c_str() : nullptr);
}

}  // namespace

void GuardResend(CURL* easy, const Request& req, const char* errbuf, ResendGuard* guard) {
  *guard = ResendGuard{};
  guard->easy = easy;
  guard->errbuf = errbuf;
  guard->idempotent =
      !req.body && (req.method.empty() || req.method == "GET" || req.method == "HEAD");
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnAttempt);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, guard);
}

Error CheckRequestFields(const Request& req) {
  if (!req.method.empty() && !IsToken(req.method)) {
    return Error::Invalid("invalid method " + text::Quote(req.method));
  }
  for (const Header& h : req.headers) {
    if (!IsToken(h.name)) return Error::Invalid("invalid header field name " + text::Quote(h.name));
    if (!IsFieldValue(h.value))
      return Error::Invalid("invalid header field value for " + text::Quote(h.name));
  }
  return Error::Ok();
}

bool SameShape(const Request& done, const Request& next) {
  return done.method == next.method && done.url == next.url && done.headers.size() ==
             next.headers.size() &&
         std::equal(done.headers.begin(), done.headers.end(), next.headers.begin(),
                    [](const Header& a, const Header& b) {
                      return a.name == b.name && a.value == b.value;
                    }) &&
         done.body.has_value() == next.body.has_value();
}

void RefreshBody(CURL* easy, const Request& req) {
  if (req.body) SetBody(easy, *req.body);
}

ErrorOr<HeaderList> ConfigureRequest(CURL* easy, const Request& req, const std::string& wire_url) {
  ErrorOr<HeaderList> headers = BuildHeaders(req);
  if (!headers.ok()) return headers;
  curl_easy_setopt(easy, CURLOPT_URL, wire_url.c_str());
  // Sent as written: "/./" and "/../" stay, as does a doubled slash.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  ConfigureTrust(easy);
  ConfigureMethod(easy, req);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.value().get());
  if (!HasHeader(req, "User-Agent")) curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  return headers;
}

}  // namespace tolvex::http
