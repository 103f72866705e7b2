// Trust for an HTTPS gateway comes from the environment: a self-signed
// certificate made by openssl for this test, served by `openssl s_server`
// on a free loopback port, is refused as the system's store knows nothing of
// it, and accepted once CURL_CA_BUNDLE, SSL_CERT_FILE or SSL_CERT_DIR names it.
// A machine without a system store (no ca-certificates) refuses it too, for
// the want of the store's bundle.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

const std::vector<std::string> kTrustVariables = {"CURL_CA_BUNDLE", "SSL_CERT_FILE",
                                                  "SSL_CERT_DIR"};

// The bundle that libcurl reads when no variable names one, when it has one
// built in and the file is there to read; "" otherwise.
std::string SystemBundle() {
  CURL* easy = curl_easy_init();
  char* path = nullptr;
  if (easy != nullptr) curl_easy_getinfo(easy, CURLINFO_CAINFO, &path);
  const std::string bundle = path != nullptr ? path : "";
  if (easy != nullptr) curl_easy_cleanup(easy);
  return bundle;
}

// Runs a command through the shell; true when it exits with 0.
bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A self-signed certificate for 127.0.0.1 named cn, and its key, in dir as
// NAME.pem and NAME.key. Certificates of one test differ in name, since a
// store picks a candidate issuer by name.
bool MakeCertificate(const std::string& dir, const std::string& name, const std::string& cn) {
  return Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + cn +
               " -addext subjectAltName=IP:127.0.0.1 -keyout '" + dir + "/" + name +
               ".key' -out '" + dir + "/" + name + ".pem'");
}

// `openssl s_server -WWW` in dir: it serves the files below dir over HTTPS
// with the certificate "server", on a port it picks itself and prints.
class TlsServer {
 public:
  explicit TlsServer(const std::string& dir) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 2);
      close(out[0]);
      close(out[1]);
      if (chdir(dir.c_str()) != 0) _exit(127);
      execlp("openssl", "openssl", "s_server", "-WWW", "-accept", "127.0.0.1:0", "-cert",
             "server.pem", "-key", "server.key", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // The line "ACCEPT 127.0.0.1:PORT" says it is listening.
    std::string text;
    char c;
    pollfd p{out[0], POLLIN, 0};
    const std::string mark = "ACCEPT 127.0.0.1:";
    while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1) {
      text.push_back(c);
      const std::size_t at = text.find(mark);
      if (c == '\n' && at != std::string::npos) {
        port_ = std::atoi(text.c_str() + at + mark.size());
        break;
      }
    }
    close(out[0]);
  }
  ~TlsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = 0;
};

class TlsTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Shell("command -v openssl")) << "openssl is needed (scripts/deps.sh --dev)";
    ASSERT_TRUE(MakeCertificate(dir_.path(), "server", "127.0.0.1"));
    ASSERT_TRUE(MakeCertificate(dir_.path(), "other", "other.test"));
    // A hashed directory that holds the server's certificate only.
    ASSERT_TRUE(Shell("mkdir '" + dir_.path() + "/certs' && cp '" + dir_.path() + "/server.pem' '" +
                      dir_.path() + "/certs/' && openssl rehash '" + dir_.path() + "/certs'"));
    dir_.Write("v1/models", R"({"object":"list","data":[{"id":"qwen-max"},{"id":"m2"}]})");
    server_ = std::make_unique<TlsServer>(dir_.path());
    ASSERT_GT(server_->port(), 0) << "openssl s_server did not start";
    url_ = "https://127.0.0.1:" + std::to_string(server_->port());
  }

  // `list -f names` against the server with only the trust variables of env.
  e2e::RunResult List(const Env& env) const {
    e2e::RunOptions opts;
    opts.args = {"list", "-u", url_, "-k", "key", "-f", "names"};
    opts.unset = kTrustVariables;
    for (const auto& [k, v] : env) opts.env.emplace_back(k, v);
    opts.timeout_seconds = 30;
    return e2e::Run(opts, home_.path());
  }

  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  // The failure when the server's certificate is not trusted. With no file
  // named, the system's bundle is read, and its absence is the cause.
  std::string Refused(bool file_named) const {
    const std::string bundle = SystemBundle();
    const bool missing = !bundle.empty() && access(bundle.c_str(), R_OK) != 0;
    const std::string cause = !file_named && missing
                                  ? "error setting certificate file: " + bundle
                                  : "SSL certificate problem: self-signed certificate";
    return "获取模型列表失败: Get \"" + url_ + "/v1/models\": tls: " + cause + "\n";
  }

  e2e::TempDir dir_;
  e2e::TempDir home_;
  std::unique_ptr<TlsServer> server_;
  std::string url_;
};

std::string Describe(const Env& env) {
  std::string out = "env:";
  for (const auto& [k, v] : env) out += " " + k + "=" + v.substr(v.rfind('/') + 1);
  return out;
}

TEST_F(TlsTrustTest, NamedCertificateIsTrustedInPlaceOfTheSystemStore) {
  struct Case {
    Env env;
    bool trusted;
  };
  const Case cases[] = {
      {{}, false},
      {{{"SSL_CERT_FILE", Path("server.pem")}}, true},
      {{{"CURL_CA_BUNDLE", Path("server.pem")}}, true},
      {{{"SSL_CERT_DIR", Path("certs")}}, true},
      // CURL_CA_BUNDLE is the one file used when both name one.
      {{{"CURL_CA_BUNDLE", Path("other.pem")}, {"SSL_CERT_FILE", Path("server.pem")}}, false},
      {{{"CURL_CA_BUNDLE", Path("server.pem")}, {"SSL_CERT_FILE", Path("other.pem")}}, true},
      // The file and the directory are both used.
      {{{"SSL_CERT_FILE", Path("other.pem")}, {"SSL_CERT_DIR", Path("certs")}}, true},
      {{{"SSL_CERT_FILE", Path("other.pem")}}, false},
      // Empty counts as unset.
      {{{"SSL_CERT_FILE", ""}, {"CURL_CA_BUNDLE", ""}}, false},
  };
  for (const Case& c : cases) {
    const e2e::RunResult r = List(c.env);
    if (c.trusted) {
      EXPECT_EQ(r.status, 0) << Describe(c.env) << "\n" << r.out;
      EXPECT_EQ(r.out, "qwen-max\nm2\n") << Describe(c.env);
    } else {
      EXPECT_EQ(r.status, 1) << Describe(c.env);
      bool file_named = false;
      for (const auto& [k, v] : c.env) file_named |= k != "SSL_CERT_DIR" && !v.empty();
      EXPECT_EQ(r.out, Refused(file_named)) << Describe(c.env);
    }
    EXPECT_EQ(r.err, "") << Describe(c.env);
  }
}

}  // namespace
