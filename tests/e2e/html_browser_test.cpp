// The --html pages in a real browser: headless Chromium loads the page that
// call-all or compare wrote, and the test reads back the DOM the browser
// built and a screenshot. Where Chromium is not installed the test says so
// and is skipped; TOLVEX_REQUIRE_BROWSER=1 (set by scripts/test.sh) turns
// that into a failure, so the checks always run in CI.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "platform/http/test_server.h"

namespace {

using nlohmann::json;
using tolvex::http::testing::Peer;
using tolvex::http::testing::TestServer;

const std::string kHostileId = "<script>alert(1)</script>";
const std::string kHostileAnswer =
    "<img src=x onerror=alert(2)><b>bold</b><script>alert(3)</script>";

std::size_t Occurrences(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// The browser: $CHROMIUM, or chromium on the PATH; empty when there is none.
std::string FindChromium() {
  if (const char* c = std::getenv("CHROMIUM"); c != nullptr && *c != '\0') return c;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/chromium";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard output of a shell command; standard error is dropped.
std::string Capture(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
  if (!p) return "";
  std::string out;
  char buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  return out;
}

class HtmlBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindChromium();
    if (chromium_.empty()) {
      if (Required()) FAIL() << "chromium is required here but not installed";
      GTEST_SKIP() << "chromium is not installed (scripts/deps.sh --dev installs it); the "
                      "browser checks of the HTML pages are skipped";
    }
    // Every request the browser makes over the network, its own background
    // ones included, goes to this loopback listener and is refused, and no
    // name resolves: nothing leaves the machine.
    proxy_ = std::make_unique<TestServer>([](Peer&) {});
    // A page the browser cannot render would leave every check below empty.
    const std::string probe = dir_.Write("probe.html", "<p id=probe>ok</p>");
    if (Browse("--dump-dom file://" + probe).find("id=\"probe\"") == std::string::npos) {
      if (Required()) FAIL() << chromium_ << " does not render a page here";
      GTEST_SKIP() << chromium_ << " is installed but cannot render a page here";
    }
  }

  static bool Required() {
    const char* v = std::getenv("TOLVEX_REQUIRE_BROWSER");
    return v != nullptr && std::string(v) == "1";
  }

  // Runs the browser headless with a fresh profile and the given arguments.
  std::string Browse(const std::string& args) {
    const std::string profile = dir_.path() + "/profile" + std::to_string(++runs_);
    return Capture("timeout 60 " + Quote(chromium_) +
                   " --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars"
                   " --disable-background-networking --disable-component-update"
                   " --disable-extensions --disable-sync --mute-audio"
                   " --host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'"
                   " --proxy-server=" +
                   proxy_->Url("") + " --user-data-dir=" + Quote(profile) + " " + args);
  }

  // The size of a screenshot of the page, 0 when none was made.
  std::size_t Screenshot(const std::string& page, const std::string& png) {
    Browse("--window-size=1000,1400 --screenshot=" + Quote(png) + " file://" + page);
    const std::string data = e2e::ReadFile(png);
    EXPECT_EQ(data.substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
    return data.size();
  }

  // call-all against a gateway with a hostile model ID and answer, two
  // failures (one with markup in its error), and three successes.
  std::string RunPage() {
    e2e::FakeGateway gw(
        {"--scenario",
         e2e::WriteScenario(
             dir_, json({{"models", {kHostileId, "glm-5", "Qwen/Qwen3.5-9B", "broken", "refused"}},
                         {"per_model",
                          {{kHostileId, {{"delay_ms", 40}, {"content", kHostileAnswer}}},
                           {"glm-5", {{"delay_ms", 80}}},
                           {"broken", {{"status", 500}, {"body", "<i>down</i>"}}},
                           {"refused", {{"status", 401}}}}}})
                       .dump())});
    e2e::RunOptions opts;
    opts.args = {"call-all", "-u", gw.url(), "-k", "test-key", "-m", "hi", "--html", "run.html"};
    opts.cwd = dir_.path();
    opts.timeout_seconds = 20;
    const e2e::RunResult r = e2e::Run(opts, dir_.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n✓ HTML 报告已保存到: run.html\n"), std::string::npos) << r.out;
    return dir_.path() + "/run.html";
  }

  std::string chromium_;
  e2e::TempDir dir_;
  std::unique_ptr<TestServer> proxy_;
  int runs_ = 0;
};

TEST_F(HtmlBrowserTest, RunPageShowsItsBarsAndRowsAndRunsNothing) {
  const std::string page = RunPage();
  const std::string dom = Browse("--dump-dom file://" + page);
  ASSERT_FALSE(dom.empty());
  // The DOM the browser built, not the file: three successes, two failures.
  EXPECT_EQ(Occurrences(dom, "<rect class=\"bar\""), 3u) << dom;
  EXPECT_EQ(Occurrences(dom, "<tr class=\"failure\">"), 2u) << dom;
  EXPECT_EQ(Occurrences(dom, "<tr class=\"channel\">"), 3u)
      << dom;  // DashScope, SiliconFlow, unknown
  EXPECT_EQ(Occurrences(dom, "<article class=\"answer\">"), 3u) << dom;
  // The hostile ID and answer are text: no element was made of them.
  for (const char* element : {"<script", "<img", "<i>", "<b>bold"}) {
    EXPECT_EQ(dom.find(element), std::string::npos) << element;
  }
  EXPECT_NE(dom.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(dom.find("<pre>&lt;img src=x onerror=alert(2)&gt;&lt;b&gt;bold&lt;/b&gt;"
                     "&lt;script&gt;alert(3)&lt;/script&gt;</pre>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("API错误 500: &lt;i&gt;down&lt;/i&gt;"), std::string::npos);
}

TEST_F(HtmlBrowserTest, RunPageFetchesNothingOutsideItself) {
  const std::string page = RunPage();
  const std::string html = e2e::ReadFile(page);
  // Served from a loopback origin, any reference of the page (an image, a
  // style sheet, a font) would come back to this server as a request.
  TestServer origin([&html](Peer& peer) {
    const std::string request = peer.ReadRequest();
    const bool is_page = request.rfind("GET /run.html ", 0) == 0;
    const std::string body = is_page ? html : "";
    peer.Send(std::string(is_page ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
              "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  });
  // Loopback addresses bypass the proxy, so the page comes from this server.
  const std::string dom = Browse("--dump-dom " + origin.Url("/run.html"));
  EXPECT_EQ(Occurrences(dom, "<rect class=\"bar\""), 3u) << dom;
  // No element names anything to load, and the page's policy would refuse it.
  EXPECT_EQ(Occurrences(dom, " src=\""), 0u);
  EXPECT_EQ(Occurrences(dom, " href=\""), 0u);
  std::vector<std::string> requested;
  for (const std::string& request : origin.requests()) {
    requested.push_back(request.substr(0, request.find("\r\n")));
  }
  std::vector<std::string> others;
  for (const std::string& line : requested) {
    if (line != "GET /run.html HTTP/1.1" && line != "GET /favicon.ico HTTP/1.1") {
      others.push_back(line);
    }
  }
  EXPECT_EQ(others, std::vector<std::string>{}) << "the page asked for more than itself";
  EXPECT_NE(std::find(requested.begin(), requested.end(), "GET /run.html HTTP/1.1"),
            requested.end());
}

TEST_F(HtmlBrowserTest, PagesAreNotBlankOnScreen) {
  const std::string run_page = RunPage();
  // A comparison of the run with itself, and with one model slower.
  json saved = json::array();
  for (int i = 0; i < 4; ++i) {
    saved.push_back({{"model", "m" + std::to_string(i)},
                     {"channel", "C"},
                     {"latency", 100000000 * (i + 1)},
                     {"success", true}});
  }
  dir_.Write("old.json", saved.dump());
  saved[2]["latency"] = 900000000;
  saved[3]["success"] = false;
  saved[3]["error"] = "<b>down</b>";
  dir_.Write("new.json", saved.dump());
  e2e::RunOptions opts;
  opts.args = {"compare", "old.json", "new.json", "--html", "cmp.html"};
  opts.cwd = dir_.path();
  const e2e::RunResult r = e2e::Run(opts, dir_.path());
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string cmp_page = dir_.path() + "/cmp.html";
  const std::string dom = Browse("--dump-dom file://" + cmp_page);
  EXPECT_EQ(Occurrences(dom, "<tr class=\"change regressed\">"), 1u) << dom;
  EXPECT_EQ(Occurrences(dom, "<tr class=\"change\">"), 2u) << dom;
  EXPECT_EQ(Occurrences(dom, "<tr class=\"new-failure\">"), 1u) << dom;
  EXPECT_EQ(dom.find("<b>down"), std::string::npos);

  // A blank page of the same size is the floor: a page with its tables and
  // charts on screen compresses to far more.
  const std::string blank = dir_.Write("blank.html", "<!DOCTYPE html><html><body></body></html>");
  const std::size_t floor = Screenshot(blank, dir_.path() + "/blank.png");
  ASSERT_GT(floor, 0u);
  EXPECT_GT(Screenshot(run_page, dir_.path() + "/run.png"), 3 * floor);
  EXPECT_GT(Screenshot(cmp_page, dir_.path() + "/cmp.png"), 3 * floor);
}

}  // namespace
