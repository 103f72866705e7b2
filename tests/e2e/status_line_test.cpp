// The live status line of call-all, with standard error on a pseudo-terminal
// (standard output on a pipe, or on the same terminal), read back through a
// tiny terminal model. Standard output must not change by a byte, the screen
// must end without the line, and the counts shown at the end must be true.
// Latencies differ between runs, so outputs are compared with every printed
// duration masked, over models whose delays keep the report's order fixed.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/call_all_fixture.h"
#include "e2e/e2e_util.h"
#include "e2e/screen.h"

namespace {

using nlohmann::json;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
std::size_t SkipDigits(std::string_view s, std::size_t p) {
  while (p < s.size() && IsDigit(s[p])) ++p;
  return p;
}

// The end of the duration text that starts at p ("850ms", "1.5µs", "1m0s",
// "2h0m0s"; the unit ends a word), or npos when none starts there.
std::size_t DurationEnd(std::string_view s, std::size_t p) {
  for (const char unit : {'h', 'm'}) {  // "1h" and "1m" only lead on to more digits
    const std::size_t q = SkipDigits(s, p);
    if (q > p && q + 1 < s.size() && s[q] == unit && IsDigit(s[q + 1])) p = q + 1;
  }
  std::size_t q = SkipDigits(s, p);
  if (q == p) return std::string_view::npos;
  if (q + 1 < s.size() && s[q] == '.' && IsDigit(s[q + 1])) q = SkipDigits(s, q + 1);
  for (const std::string_view unit : {"ns", "µs", "ms", "s"}) {
    const std::size_t end = q + unit.size();
    if (s.substr(q, unit.size()) == unit && (end == s.size() || !IsWordChar(s[end]))) return end;
  }
  return std::string_view::npos;
}

// Every duration printed, with the padding before it, as " <D>", and the
// two members of the JSON results that hold one as "<D>".
std::string MaskDurations(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == ' ') {
      std::size_t j = i;
      while (j < s.size() && s[j] == ' ') ++j;
      const std::size_t end = DurationEnd(s, j);
      out += end == std::string_view::npos ? s.substr(i, j - i) : " <D>";
      i = end == std::string_view::npos ? j : end;
      continue;
    }
    if (s.substr(i).starts_with("\"latency\": ") && i + 11 < s.size() && IsDigit(s[i + 11])) {
      out += "<D>";
      i = SkipDigits(s, i + 11);
      continue;
    }
    if (s.substr(i).starts_with("\"response_time\": \"")) {
      const std::size_t close = s.find('"', i + 18);
      if (close != std::string_view::npos) {
        out += "<D>";
        i = close + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ScreenOf(const std::string& bytes) {
  e2e::Screen screen;
  screen.Feed(bytes);
  return screen.Text();
}

// The bytes of a shared terminal without the status line's writes: each is
// "\r", the line's text (none for an erasure), "\x1b[K"; standard output
// holds neither "\r" nor "\x1b[K".
std::string WithoutStatusWrites(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\r') {
      const std::size_t erase = s.find("\x1b[K", i + 1);
      const std::size_t next_cr = s.find('\r', i + 1);
      if (erase != std::string_view::npos && erase < next_cr) {
        i = erase + 3;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

struct Shown {
  unsigned long done, total, succeeded, failed, in_flight;
};

// The counts of every drawing of the line in the bytes, in order: each is
// "\r已完成 D/T · 成功 S · 失败 F · 进行中 I · 1.2s\x1b[K" once colours are off.
std::vector<Shown> Drawings(const std::string& bytes) {
  static constexpr std::string_view kStart = "\r已完成 ";
  static constexpr std::string_view kAfter[5] = {"/", " · 成功 ", " · 失败 ", " · 进行中 ", " · "};
  const std::string plain = e2e::WithoutColour(bytes);
  const std::string_view all(plain);
  std::vector<Shown> shown;
  for (std::size_t at = all.find(kStart); at != std::string_view::npos;
       at = all.find(kStart, at + 1)) {
    std::size_t p = at + kStart.size();
    unsigned long n[5];
    bool ok = true;
    for (std::size_t k = 0; k < 5 && ok; ++k) {
      const std::size_t q = SkipDigits(all, p);
      ok = q > p && all.substr(q).starts_with(kAfter[k]);
      if (ok) n[k] = std::stoul(std::string(all.substr(p, q - p)));
      p = q + kAfter[k].size();
    }
    // The elapsed time: digits, a point, one digit, "s".
    const std::size_t q = ok ? SkipDigits(all, p) : p;
    ok = ok && q > p && all.substr(q).starts_with(".") && q + 1 < all.size() &&
         IsDigit(all[q + 1]) && all.substr(q + 2).starts_with("s\x1b[K");
    if (ok) shown.push_back({n[0], n[1], n[2], n[3], n[4]});
  }
  return shown;
}

// Every drawing agrees with itself and with those before it, and the last
// one shows `want`.
void ExpectTrueCounts(const std::string& bytes, const Shown& want, unsigned long workers,
                      const std::string& label) {
  const std::vector<Shown> shown = Drawings(bytes);
  ASSERT_FALSE(shown.empty()) << label;
  unsigned long done_before = 0;
  for (const Shown& s : shown) {
    EXPECT_EQ(s.total, want.total) << label;
    EXPECT_EQ(s.succeeded + s.failed, s.done) << label;
    EXPECT_GE(s.done, done_before) << label;
    EXPECT_LE(s.in_flight, workers) << label;
    done_before = s.done;
  }
  const Shown& last = shown.back();
  EXPECT_EQ(last.done, want.done) << label;
  EXPECT_EQ(last.succeeded, want.succeeded) << label;
  EXPECT_EQ(last.failed, want.failed) << label;
  EXPECT_EQ(last.in_flight, want.in_flight) << label;
}

class StatusLineTest : public e2e::CallAllFixture {
 protected:
  // Four models, one at a time, 150 ms apart, the third failing: the
  // completion order and the report's order are the same in every run, and
  // the clock redraws the line between calls.
  void SetUp() override {
    Start({{"models", {"m-a", "m-b", "m-c", "m-d"}},
           {"per_model",
            {{"m-b", {{"delay_ms", 150}}},
             {"m-c", {{"delay_ms", 300}, {"status", 500}, {"body", "broken"}}},
             {"m-d", {{"delay_ms", 450}}}}}});
  }

  e2e::RunResult Run(std::vector<std::string> args, e2e::RunOptions opts,
                     std::optional<std::string> term = "xterm-256color") {
    if (term) opts.env.push_back({"TERM", *term});
    return RunCallAll(args, std::move(opts));
  }

  static e2e::RunOptions StderrPty(bool stdout_pty = false) {
    e2e::RunOptions opts;
    opts.stderr_pty = true;
    opts.stdout_pty = stdout_pty;
    return opts;
  }

  const Shown kAllDone{4, 4, 3, 1, 0};
};

TEST_F(StatusLineTest, StandardOutputStaysTheSameWhileTheLineIsOnStandardError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-w", "1"}, std::vector<std::string>{"-w", "1", "--json"}}) {
    const std::string label = args.back();
    const e2e::RunResult piped = Run(args, {});
    const e2e::RunResult tty = Run(args, StderrPty());
    ASSERT_EQ(piped.status, 0) << label << piped.out;
    ASSERT_EQ(tty.status, 0) << label << tty.out;
    EXPECT_EQ(piped.err, "") << label;
    EXPECT_EQ(MaskDurations(tty.out), MaskDurations(piped.out)) << label;
    EXPECT_EQ(tty.out.find('\x1b'), std::string::npos) << label << ": no colour on a pipe";

    // Only drawings and erasures; the screen ends empty; the counts held.
    EXPECT_EQ(WithoutStatusWrites(tty.err), "") << label;
    EXPECT_EQ(ScreenOf(tty.err), "") << label;
    ExpectTrueCounts(tty.err, kAllDone, 1, label);
    EXPECT_EQ(tty.err.substr(tty.err.size() - 4), "\r\x1b[K") << label;
  }
}

TEST_F(StatusLineTest, OnOneTerminalTheLineStaysOutOfTheProgressLinesAndTheReport) {
  // Standard output alone on the terminal (standard error on a pipe) is the
  // screen the shared terminal must end with.
  e2e::RunOptions alone;
  alone.stdout_pty = true;
  const e2e::RunResult ref = Run({"-w", "1"}, alone);
  const e2e::RunResult shared = Run({"-w", "1"}, StderrPty(true));
  ASSERT_EQ(ref.status, 0) << ref.out;
  ASSERT_EQ(shared.status, 0) << shared.out;
  EXPECT_EQ(ref.err, "");
  EXPECT_NE(ref.out.find("\x1b[32m✓\x1b[0m m-a"), std::string::npos) << "colour on";

  EXPECT_EQ(MaskDurations(WithoutStatusWrites(shared.out)), MaskDurations(ref.out));
  const std::string screen = ScreenOf(shared.out);
  EXPECT_EQ(MaskDurations(screen), MaskDurations(ScreenOf(ref.out)));
  EXPECT_EQ(screen.find("已完成"), std::string::npos) << screen;
  EXPECT_NE(screen.find("总计: 4 | 成功: 3 | 失败: 1 | 平均延迟: "), std::string::npos) << screen;
  ExpectTrueCounts(shared.out, kAllDone, 1, "shared");
  // The line is drawn again after each progress line, and off before the report.
  for (const char* id : {"m-a", "m-b", "m-c", "m-d"}) {
    const std::size_t line = shared.out.find(std::string(" ") + id + " ");
    ASSERT_NE(line, std::string::npos) << id;
    EXPECT_NE(shared.out.find("\r已完成", line), std::string::npos) << id;
  }
  EXPECT_LT(shared.out.rfind("\x1b[K"), shared.out.find("统计信息"));
}

TEST_F(StatusLineTest, ColoursFollowNoColourAndNothingElse) {
  const e2e::RunResult coloured = Run({"-w", "1"}, StderrPty());
  EXPECT_NE(coloured.err.find("\x1b[32m成功 1\x1b[0m"), std::string::npos) << coloured.err;
  EXPECT_NE(coloured.err.find("\x1b[31m失败 1\x1b[0m"), std::string::npos) << coloured.err;
  e2e::RunOptions no_colour = StderrPty();
  no_colour.env.push_back({"NO_COLOR", "1"});
  const e2e::RunResult plain = Run({"-w", "1"}, no_colour);
  EXPECT_EQ(plain.err.find("\x1b[3"), std::string::npos) << plain.err;
  ExpectTrueCounts(plain.err, kAllDone, 1, "NO_COLOR");
}

TEST_F(StatusLineTest, NothingOnStandardErrorWithoutATerminalOrATerm) {
  const struct {
    std::string label;
    bool stderr_pty;
    std::optional<std::string> term;
  } cases[] = {
      {"pipe", false, "xterm-256color"},
      {"TERM=dumb", true, "dumb"},
      {"TERM unset", true, std::nullopt},
      {"TERM empty", true, ""},
  };
  for (const auto& c : cases) {
    e2e::RunOptions opts;
    opts.stderr_pty = c.stderr_pty;
    const e2e::RunResult r = Run({"-w", "2"}, opts, c.term);
    EXPECT_EQ(r.status, 0) << c.label;
    EXPECT_EQ(r.err, "") << c.label;
    EXPECT_NE(r.out.find("总计: 4 |"), std::string::npos) << c.label;
  }
  // On one terminal with TERM=dumb: the screen holds standard output alone.
  const e2e::RunResult dumb = Run({"-w", "2"}, StderrPty(true), "dumb");
  EXPECT_EQ(dumb.out.find('\r'), std::string::npos);
  EXPECT_EQ(dumb.out.find("已完成"), std::string::npos);
}

TEST_F(StatusLineTest, AnInterruptTakesTheLineOffBeforeTheReportOfTheRun) {
  Start({{"models", {"fast-1", "fast-2", "fast-3", "slow-1", "slow-2"}},
         {"per_model", {{"slow-1", {{"delay_ms", 30000}}}, {"slow-2", {{"delay_ms", 30000}}}}}});
  for (bool shared : {true, false}) {
    const std::string label = shared ? "one terminal" : "standard error's own terminal";
    e2e::RunOptions opts = StderrPty(shared);
    // The three fast lines, then time for the slow calls to go out.
    opts.signals = {{" fast-", 0, 0}, {" fast-", 0, 0}, {" fast-", SIGINT, 300}};
    const e2e::RunResult r = Run({"-w", "3"}, opts);
    EXPECT_EQ(r.signals_sent, 3) << label;
    EXPECT_EQ(r.status, 130) << label << r.out;
    const std::string& tty = shared ? r.out : r.err;
    // The slow calls in flight end canceled, each with its line; one that a
    // busy machine kept from starting has none and is not counted as done.
    unsigned long ok = 0, failed = 0;
    for (const std::string& line : Lines(ScreenOf(r.out))) {
      ok += line.rfind("✓ ", 0) == 0;
      failed += line.rfind("✗ ", 0) == 0;
    }
    EXPECT_EQ(ok, 3u) << label;
    ExpectTrueCounts(tty, {ok + failed, 5, ok, failed, 0}, 3, label);
    const std::string screen = ScreenOf(tty);
    EXPECT_EQ(screen.find("已完成"), std::string::npos) << label << screen;
    if (shared) {
      EXPECT_LT(r.out.rfind("\x1b[K"), r.out.find("统计信息")) << label;
      EXPECT_NE(screen.find("总计: 5 | 成功: 3 | 失败: 2 |"), std::string::npos) << screen;
    } else {
      EXPECT_EQ(screen, "") << label;
      EXPECT_NE(r.out.find("总计: 5 | 成功: 3 | 失败: 2 |"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
