#pragma once
// Text from outside (the gateway's model IDs, answers and error bodies) as it
// may reach a terminal: control characters shown, not obeyed, so that no
// escape sequence in it can set the title, write the clipboard or rewrite
// what is on screen, and no bidirectional override can reorder what is shown
// around it. Output to a pipe or a file keeps every byte.

#include <string>
#include <string_view>

namespace tolvex::term {

// Whether escaping is on: decided once, on first use, on when descriptor 1
// is a terminal (whatever NO_COLOR and TERM say: they concern our colours,
// not the safety of foreign bytes). Thread-safe.
bool VisibleEnabled();
// Overrides the decision (for tests).
void SetVisibleEnabled(bool on);

// s itself with escaping off. With escaping on:
// - each C0 control character other than tab, line feed and carriage return,
//   and DEL, in caret notation: ESC (0x1B) as "^[", NUL as "^@", BEL as "^G",
//   DEL (0x7F) as "^?";
// - each C1 control character (U+0080 to U+009F, in UTF-8) as the caret form
//   of its 7-bit equivalent, ESC and one character: U+009B (CSI) as "^[[",
//   U+009D (OSC) as "^[]", U+0085 as "^[E";
// - each bidirectional embedding, override or isolate (U+202A to U+202E,
//   U+2066 to U+2069) as "<U+" and its four hexadecimal digits and ">":
//   "<U+202E>".
// All other bytes, other UTF-8 and invalid bytes included, stay as they are.
std::string Visible(std::string_view s);

// Appends Visible(s) to out; no copy of s is made when nothing needs escaping.
void AppendVisible(std::string* out, std::string_view s);

// Out(Visible(s)).
void OutVisible(std::string_view s);

// Visible over a text that arrives in pieces, where one character's UTF-8
// sequence may be split between two pieces. With escaping on, a piece that
// ends in the first byte or two of a sequence that may be shown keeps them
// back until the next piece tells; with escaping off nothing is kept back.
// One instance per text, used by one thread at a time.
class VisibleStream {
 public:
  // Appends to out what can be shown of the held bytes followed by piece.
  void Append(std::string* out, std::string_view piece);
  // Appends the bytes still held (the start of a sequence that never
  // completed, not a control), as they are; the stream is then empty.
  void Finish(std::string* out);

 private:
  std::string held_;  // at most two bytes
};

}  // namespace tolvex::term
