#pragma once
// Text from outside (the gateway's model IDs, answers and error bodies) as it
// may reach a terminal: control characters shown, not obeyed, so that no
// escape sequence in it can set the title, write the clipboard or rewrite
// what is on screen. Output to a pipe or a file keeps every byte.

#include <string>
#include <string_view>

namespace tolvex::term {

// Whether escaping is on: decided once, on first use, on when descriptor 1
// is a terminal (whatever NO_COLOR and TERM say: they concern our colours,
// not the safety of foreign bytes). Thread-safe.
bool VisibleEnabled();
// Overrides the decision (for tests).
void SetVisibleEnabled(bool on);

// s itself with escaping off. With escaping on, each C0 control character
// other than tab, line feed and carriage return, and DEL, in caret notation:
// ESC (0x1B) as "^[", NUL as "^@", BEL as "^G", DEL (0x7F) as "^?". All
// other bytes, UTF-8 and invalid bytes included, stay as they are.
std::string Visible(std::string_view s);

// Appends Visible(s) to out; no copy of s is made when nothing needs escaping.
void AppendVisible(std::string* out, std::string_view s);

// Out(Visible(s)).
void OutVisible(std::string_view s);

}  // namespace tolvex::term
