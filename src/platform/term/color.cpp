/*
 * Wraps text in ANSI SGR sequences when colour is on. The choice lives in one atomic, g_enabled,
 * which is filled from the environment on first need and then kept until it is overridden or
 * reset. Whole lines are assembled by AppendLine and printed with a single Out call, while
 * Colorize serves text inside a line and can be given the choice directly.
 */
#include "platform/term/color.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/term/output.h"

namespace tolvex::term {
namespace {

// -1 undecided, 0 off, 1 on.
std::atomic<int> g_enabled{-1};

bool DecideFromEnvironment() {
  if (NoColorRequested()) return false;
  const char* term = std::getenv("TERM");
  // An unset TERM does not switch colour off; the terminal test then decides.
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return ::isatty(1) == 1;
}

struct Codes {
  std::string_view start;  // between "\x1b[" and "m"
  std::string_view reset;
};

Codes CodesOf(Color c) {
  switch (c) {
    case Color::kRed:
      return {"31", "0"};
    case Color::kGreen:
      return {"32", "0"};
    case Color::kYellow:
      return {"33", "0"};
    case Color::kCyan:
      return {"36", "0"};
    case Color::kBoldWhite:
      return {"1;37", "22;0"};
  }
  return {"0", "0"};
}

void AppendSequence(std::string* out, std::string_view codes) {
  out->append("\x1b[");
  out->append(codes);
  out->push_back('m');
}

std::string Sequence(std::string_view codes) {
  std::string s;
  AppendSequence(&s, codes);
  return s;
}

}  // namespace

bool NoColorRequested() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color != nullptr && no_color[0] != '\0';
}

void InitColor() {
  int undecided = -1;
  // Replaces only -1, so an earlier choice, or one made meanwhile by another thread, stands.
  g_enabled.compare_exchange_strong(undecided, DecideFromEnvironment() ? 1 : 0);
}

bool ColorEnabled() {
  if (g_enabled.load() < 0) InitColor();
  return g_enabled.load() == 1;
}

namespace {

// The line form of text: with colour on, the start sequence, text (and a line feed when `feed`),
// then the reset sequence.
void AppendLine(std::string* out, Color c, std::string_view text, bool feed) {
  const bool on = ColorEnabled();
  if (on) AppendSequence(out, CodesOf(c).start);
  out->append(text);
  // The line feed goes inside the coloured stretch, before the reset.
  if (feed) out->push_back('\n');
  if (on) AppendSequence(out, "0");
}

}  // namespace

void AppendColorLine(std::string* out, Color c, std::string_view line) {
  AppendLine(out, c, line, true);
}

void SetColorEnabled(bool on) { g_enabled.store(on ? 1 : 0); }

void ResetColorDecision() { g_enabled.store(-1); }

namespace color_internal {

void PrintLine(Color c, std::string_view format, std::string_view text) {
  std::string line;
  // With format "%s" and text "a\n" a second line feed is added, since the format does not end
  // with one.
  AppendLine(&line, c, text, format.empty() || format.back() != '\n');
  Out(line);
}

}  // namespace color_internal

std::string Colorize(Color c, std::string_view text) { return Colorize(c, text, ColorEnabled()); }

std::string Colorize(Color c, std::string_view text, bool on) {
  if (!on) return std::string(text);
  const Codes codes = CodesOf(c);
  return Sequence(codes.start) + std::string(text) + Sequence(codes.reset);
}

}  // namespace tolvex::term
