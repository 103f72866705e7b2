#include "platform/term/status_line.h"

#include <atomic>

#include <sys/ioctl.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/term/output.h"
#include "platform/text/unicode.h"

namespace tolvex::term {
namespace {

constexpr std::string_view kSeparator = " · ";
constexpr std::string_view kErase = "\r\x1b[K";

// Whether a line drawn on standard error is showing, for a process that ends
// at once from a signal handler (EraseStatusLineAtExit).
std::atomic<bool> g_shown_on_stderr{false};

// Columns one code point takes, counted on the safe side: wide, full-width
// and ambiguous characters two.
int Columns(char32_t cp) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH:
    case U_EA_AMBIGUOUS:
      return 2;
    default:
      return 1;
  }
}

int Columns(std::string_view s) {
  int n = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const text::Decoded d = text::DecodeUtf8(s, pos);
    n += Columns(d.cp);
    pos += d.len;
  }
  return n;
}

// The longest start of s, in whole code points, that takes at most `budget` columns.
std::string_view CutToColumns(std::string_view s, int budget) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const text::Decoded d = text::DecodeUtf8(s, pos);
    budget -= Columns(d.cp);
    if (budget < 0) break;
    pos += d.len;
  }
  return s.substr(0, pos);
}

int StandardErrorWidth() {
  winsize ws{};
  if (::ioctl(2, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

}  // namespace

bool StatusLineWanted() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return false;
  return ::isatty(2) == 1;
}

StatusLine::Options StatusLine::ForStandardError() {
  return Options{.write = [](std::string_view s) { Err(s); },
                 .now = [] { return std::chrono::steady_clock::now(); },
                 .width = StandardErrorWidth,
                 .color = !NoColorRequested(),
                 .standard_error = true};
}

StatusLine::StatusLine(Options options) : options_(std::move(options)) {}

std::string StatusLine::Render(const std::vector<StatusField>& fields, int columns, bool color) {
  // The last column stays free: a character there leaves some terminals
  // about to wrap, and the next "\r" would then act on the line below.
  const int budget = columns > 0 ? columns - 1 : -1;
  std::string line;
  int used = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const StatusField& f = fields[i];
    std::string_view text = f.text;
    const int wanted = (i > 0 ? Columns(kSeparator) : 0) + Columns(text);
    if (budget >= 0 && used + wanted > budget) {
      if (i > 0) break;
      text = CutToColumns(text, budget);
      if (text.empty()) break;
    }
    if (i > 0) line += kSeparator;
    line += f.color && color ? Colorize(*f.color, text, true) : std::string(text);
    used += wanted;
  }
  return line;
}

void StatusLine::Draw(const std::vector<StatusField>& fields) {
  const int columns = options_.width ? options_.width() : 0;
  std::string out = "\r";
  out += Render(fields, columns, options_.color);
  out += "\x1b[K";
  options_.write(out);
  shown_ = true;
  if (options_.standard_error) g_shown_on_stderr.store(true);
  last_draw_ = options_.now();
}

bool StatusLine::DrawIfDue(const std::vector<StatusField>& fields) {
  if (last_draw_ && options_.now() - *last_draw_ < options_.interval) return false;
  Draw(fields);
  return true;
}

void StatusLine::Erase() {
  if (!shown_) return;
  options_.write(kErase);
  shown_ = false;
  if (options_.standard_error) g_shown_on_stderr.store(false);
}

void EraseStatusLineAtExit() {
  if (!g_shown_on_stderr.load()) return;
  [[maybe_unused]] const ssize_t n = ::write(2, kErase.data(), kErase.size());
}

}  // namespace tolvex::term
