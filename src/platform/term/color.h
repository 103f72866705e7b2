#pragma once
// The colour printer: ANSI SGR sequences on standard output, switched off
// when the environment or the output asks for plain text.

#include <string>
#include <string_view>

#include "platform/text/format.h"

namespace tolvex::term {

// Codes: red 31, green 32, yellow 33, cyan 36, bold white "1;37".
enum class Color { kRed, kGreen, kYellow, kCyan, kBoldWhite };

// Decides once whether colour is on: off when NO_COLOR is set and not empty,
// when TERM is exactly "dumb", or when descriptor 1 is not a terminal. Later
// calls change nothing. ColorEnabled() decides the same way on first use
// when InitColor() was never called.
void InitColor();
bool ColorEnabled();
// True when NO_COLOR is set and not empty: the part of the decision that
// also holds for output that is not standard output.
bool NoColorRequested();
// Overrides the decision (for tests).
void SetColorEnabled(bool on);
// Forgets the decision so that the next InitColor() takes it anew (for tests).
void ResetColorDecision();

// Appends to out what ColorPrintf(c, "%s", line) writes, for a report that
// writes its lines at once: the start sequence, line and a line feed, then
// the reset sequence, or line and a line feed alone with colour off.
void AppendColorLine(std::string* out, Color c, std::string_view line);

namespace color_internal {
// Writes the line form of `text`; the line-feed test looks at `format`.
void PrintLine(Color c, std::string_view format, std::string_view text);
}  // namespace color_internal

// Prints one coloured line to Out(). With no args the format is written as it
// is (a '%' in it stays); with args it is filled by text::Sprintf. A line feed is
// appended when the format (not the filled text) does not end with one. With
// colour on the line is the start sequence, the text with its line feed, then
// the reset sequence "\x1b[0m", in one Out() call. Not flushed.
template <typename... Args>
void ColorPrintf(Color c, std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    color_internal::PrintLine(c, format, format);
  } else {
    color_internal::PrintLine(c, format, text::Sprintf(format, args...));
  }
}

// text wrapped for use inside a line: the start sequence with the codes joined
// by ";", the text, then one reset code per code (22 for bold, 0 for a
// colour): "\x1b[1;37mX\x1b[22;0m". With colour off, the text alone.
std::string Colorize(Color c, std::string_view text);
// The same with colour on or off as given, whatever the decision.
std::string Colorize(Color c, std::string_view text, bool on);

}  // namespace tolvex::term
