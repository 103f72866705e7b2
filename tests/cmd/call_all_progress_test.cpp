// The status line of call-all against a fake clock and a fake screen: what
// it shows, when it is drawn, and how it keeps out of the progress lines.

#include "cmd/call_all_progress.h"

#include <gtest/gtest.h>

#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "e2e/screen.h"

namespace tolvex::cmd {
namespace {

using namespace std::chrono_literals;

Result Outcome(const std::string& model, bool success) {
  Result r;
  r.Model = model;
  r.Success = success;
  return r;
}

// Both streams in the order written, each write tagged "E:" (standard
// error) or "O:" (standard output), on a clock the test moves.
struct Transcript {
  std::mutex mu;
  std::vector<std::string> writes;
  std::chrono::steady_clock::time_point now{};

  void Add(char stream, std::string_view s) {
    std::lock_guard<std::mutex> lock(mu);
    writes.push_back(std::string(1, stream) + ":" + std::string(s));
  }

  CallAllProgress::Options Options(std::size_t total, bool share_screen, bool ticker = false) {
    return {.total = total,
            .line = {.write = [this](std::string_view s) { Add('E', s); },
                     .now = [this] { return now; },
                     .width = [] { return 0; },
                     .color = false},
            .out = [this](std::string_view s) { Add('O', s); },
            .share_screen = share_screen,
            .ticker = ticker};
  }
};

std::string Drawn(const std::string& text) { return "E:\r" + text + "\x1b[K"; }
const std::string kErased = "E:\r\x1b[K";

TEST(CallAllProgressTest, FieldsShowTheCountsAndColourOnlyWhatHappened) {
  const std::vector<term::StatusField> fields = StatusFields(
      {.total = 70, .done = 23, .succeeded = 21, .failed = 2, .in_flight = 16, .elapsed = 1249ms});
  EXPECT_EQ(term::StatusLine::Render(fields, 0, false),
            "已完成 23/70 · 成功 21 · 失败 2 · 进行中 16 · 1.2s");
  EXPECT_EQ(fields[1].color, term::Color::kGreen);
  EXPECT_EQ(fields[2].color, term::Color::kRed);
  const std::vector<term::StatusField> none = StatusFields({.total = 5, .elapsed = 61000ms});
  EXPECT_EQ(term::StatusLine::Render(none, 0, true),
            "已完成 0/5 · 成功 0 · 失败 0 · 进行中 0 · 61.0s");
}

TEST(CallAllProgressTest, OnASharedScreenEachProgressLineGoesBetweenAnEraseAndADrawing) {
  Transcript t;
  {
    CallAllProgress progress(t.Options(3, true));
    progress.CallStarted();
    progress.CallStarted();
    t.now += 240ms;
    progress.CallFinished(Outcome("a", true), "✓ a\n");
    progress.CallStarted();
    t.now += 120ms;
    progress.CallFinished(Outcome("b", false), "✗ b\n");
    progress.Stop();
    progress.CallFinished(Outcome("c", true), "✓ c\n");  // after Stop: the line alone
    progress.Stop();
  }
  EXPECT_EQ(t.writes, (std::vector<std::string>{
                          Drawn("已完成 0/3 · 成功 0 · 失败 0 · 进行中 0 · 0.0s"),
                          kErased,
                          "O:✓ a\n",
                          Drawn("已完成 1/3 · 成功 1 · 失败 0 · 进行中 1 · 0.2s"),
                          kErased,
                          "O:✗ b\n",
                          Drawn("已完成 2/3 · 成功 1 · 失败 1 · 进行中 1 · 0.4s"),
                          kErased,
                          "O:✓ c\n",
                      }));
}

TEST(CallAllProgressTest, WithOutputElsewhereTheClockPacesTheLineAndTheLastCallShows) {
  Transcript t;
  CallAllProgress progress(t.Options(3, false));
  for (int i = 0; i < 3; ++i) progress.CallStarted();
  t.now += 40ms;
  progress.CallFinished(Outcome("a", true), "✓ a\n");  // 40 ms after the first drawing
  progress.Tick();                                     // not due either
  t.now += 60ms;
  progress.Tick();  // 100 ms: due
  t.now += 10ms;
  progress.CallFinished(Outcome("b", true), "✓ b\n");
  t.now += 10ms;
  progress.CallFinished(Outcome("c", false), "✗ c\n");  // the last one: drawn at once
  progress.Stop();
  EXPECT_EQ(t.writes, (std::vector<std::string>{
                          Drawn("已完成 0/3 · 成功 0 · 失败 0 · 进行中 0 · 0.0s"),
                          "O:✓ a\n",
                          Drawn("已完成 1/3 · 成功 1 · 失败 0 · 进行中 2 · 0.1s"),
                          "O:✓ b\n",
                          Drawn("已完成 3/3 · 成功 2 · 失败 1 · 进行中 0 · 0.1s"),
                          "O:✗ c\n",
                          kErased,
                      }));
}

// The counts of one drawing, read back from its text.
struct Shown {
  std::size_t done, total, succeeded, failed, in_flight;
};

// The counts of a write that is one whole drawing of the line (colour off):
// "E:\r已完成 D/T · 成功 S · 失败 F · 进行中 I · 1.2s\x1b[K".
std::optional<Shown> ReadDrawing(const std::string& w) {
  constexpr std::string_view kStart = "E:\r已完成 ";
  constexpr std::string_view kEnd = "s\x1b[K";
  std::string_view rest(w);
  if (!rest.starts_with(kStart) || !rest.ends_with(kEnd)) return std::nullopt;
  rest.remove_prefix(kStart.size());
  std::size_t numbers[5];
  for (std::size_t i = 0; i < 5; ++i) {
    static constexpr std::string_view kAfter[5] = {"/", " · 成功 ", " · 失败 ", " · 进行中 ", " · "};
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), numbers[i]);
    if (ec != std::errc() || end == rest.data()) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (!rest.starts_with(kAfter[i])) return std::nullopt;
    rest.remove_prefix(kAfter[i].size());
  }
  rest.remove_suffix(kEnd.size());  // what is left is the elapsed time
  if (rest.empty() || rest.find_first_not_of("0123456789.") != std::string_view::npos) {
    return std::nullopt;
  }
  return Shown{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]};
}

std::vector<Shown> Drawings(const std::vector<std::string>& writes) {
  std::vector<Shown> shown;
  for (const std::string& w : writes) {
    if (const std::optional<Shown> s = ReadDrawing(w)) shown.push_back(*s);
  }
  return shown;
}

// Many slots finishing at once, with the ticker running on the real clock:
// the screen ends with every progress line whole and no status line, every
// drawing is consistent, and the last one shows the true counts.
TEST(CallAllProgressTest, ManySlotsAtOnceNeverMixTheLineWithProgressLines) {
  constexpr int kThreads = 16;
  constexpr int kCallsEach = 200;
  constexpr std::size_t kTotal = kThreads * kCallsEach;
  for (bool share_screen : {true, false}) {
    Transcript t;
    CallAllProgress::Options options = t.Options(kTotal, share_screen, true);
    options.line.now = [] { return std::chrono::steady_clock::now(); };
    options.line.interval = 1ms;  // the ticker draws often, to meet the slots
    CallAllProgress progress(std::move(options));
    std::vector<std::thread> slots;
    for (int s = 0; s < kThreads; ++s) {
      slots.emplace_back([&progress, s] {
        for (int i = 0; i < kCallsEach; ++i) {
          progress.CallStarted();
          const std::string id = "m" + std::to_string(s) + "-" + std::to_string(i);
          progress.CallFinished(Outcome(id, i % 4 != 0), (i % 4 != 0 ? "✓ " : "✗ ") + id + "\n");
        }
      });
    }
    for (std::thread& th : slots) th.join();
    progress.Stop();

    // Standard error's screen: shared with the progress lines, or its own.
    e2e::Screen screen;
    std::string out;
    for (const std::string& w : t.writes) {
      if (share_screen || w[0] == 'E') screen.Feed(std::string_view(w).substr(2));
      if (w[0] == 'O') out += w.substr(2);
    }
    e2e::Screen expected;
    if (share_screen) expected.Feed(out);
    EXPECT_EQ(screen.Text(), expected.Text()) << share_screen;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(kTotal));

    const std::vector<Shown> shown = Drawings(t.writes);
    ASSERT_FALSE(shown.empty());
    std::size_t done_before = 0;
    for (const Shown& s : shown) {
      EXPECT_EQ(s.total, kTotal);
      EXPECT_EQ(s.succeeded + s.failed, s.done);
      EXPECT_GE(s.done, done_before);
      EXPECT_LE(s.in_flight, static_cast<std::size_t>(kThreads));
      done_before = s.done;
    }
    EXPECT_EQ(shown.back().done, kTotal) << share_screen;
    EXPECT_EQ(shown.back().failed, kTotal / 4) << share_screen;
    EXPECT_EQ(shown.back().in_flight, 0u) << share_screen;
    EXPECT_EQ(t.writes.back(), kErased) << share_screen;
  }
}

}  // namespace
}  // namespace tolvex::cmd
