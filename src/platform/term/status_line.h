#pragma once
// A live status line: one line at the bottom of a terminal, redrawn in place.
// A drawing returns to the start of the line, writes the new text and erases
// what is left of the old one ("\r", text, "\x1b[K"), so the line never
// scrolls and never flickers blank; erasing leaves an empty line with the
// cursor at its start, where the next ordinary line can go.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/color.h"

namespace tolvex::term {

// True when a status line belongs on standard error: it is a terminal, and
// TERM is set, not empty and not "dumb".
bool StatusLineWanted();

// One piece of a status line; the pieces are shown joined by " · ".
struct StatusField {
  std::string text;
  std::optional<Color> color;  // applied only when the line has colour on
};

// Draws and erases one status line. Not thread-safe: the owner serialises
// every call (and keeps its other output to the same screen in step).
class StatusLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Writer = std::function<void(std::string_view)>;
  // The terminal's width in columns; 0 when unknown (nothing is cut).
  using Width = std::function<int()>;

  struct Options {
    Writer write;  // each drawing or erasure is one call
    Clock now;
    Width width;
    bool color = false;
    // Drawings asked for by the clock (DrawIfDue) are at least this far apart.
    std::chrono::milliseconds interval{100};
    // The line is on standard error, where EraseStatusLineAtExit finds it.
    bool standard_error = false;
  };

  // Options for standard error: term::Err, the steady clock, the width of
  // the terminal on descriptor 2 asked at each drawing (so a resize is
  // followed), colour unless NO_COLOR asks for none.
  static Options ForStandardError();

  explicit StatusLine(Options options);

  // Replaces the line shown (if any) by `fields`, cut to the terminal's width:
  // whole fields are left off from the end until the rest fits, and a first
  // field too wide on its own is cut by characters.
  void Draw(const std::vector<StatusField>& fields);
  // Draws only when no drawing was made for at least `interval`; true if drawn.
  bool DrawIfDue(const std::vector<StatusField>& fields);
  // Removes the line shown; nothing is written when none is.
  void Erase();
  bool shown() const { return shown_; }

  // The text a drawing writes between "\r" and "\x1b[K" for a terminal of
  // `columns` columns (0: unlimited). Wide characters count two columns, and
  // so do those of ambiguous width, so that the line fits either way.
  static std::string Render(const std::vector<StatusField>& fields, int columns, bool color);

 private:
  Options options_;
  bool shown_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_draw_;
};

// Erases a status line left showing on standard error by a process about to
// end at once: one write(2) of "\r\x1b[K", or nothing when none shows.
// Async-signal-safe.
void EraseStatusLineAtExit();

}  // namespace tolvex::term
