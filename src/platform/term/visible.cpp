#include "platform/term/visible.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "platform/term/output.h"

namespace tolvex::term {
namespace {

// -1 undecided, 0 off, 1 on.
std::atomic<int> g_visible{-1};

constexpr unsigned char kC1Lead = 0xC2;       // U+0080 to U+00BF
constexpr unsigned char kGeneralLead = 0xE2;  // U+2000 to U+2FFF

unsigned char At(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool IsC0(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

// The length of the shown character that starts at s[i]: 1 for a C0 control
// or DEL, 2 for a C1 control, 3 for a bidirectional control; 0 for anything
// else.
std::size_t ShownLength(std::string_view s, std::size_t i) {
  const unsigned char c = At(s, i);
  if (IsC0(c)) return 1;
  if (c == kC1Lead) {
    return i + 1 < s.size() && At(s, i + 1) >= 0x80 && At(s, i + 1) <= 0x9F ? 2 : 0;
  }
  if (c != kGeneralLead || i + 2 >= s.size()) return 0;
  const unsigned char b1 = At(s, i + 1);
  const unsigned char b2 = At(s, i + 2);
  const bool embedding = b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE;  // U+202A..U+202E
  const bool isolate = b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9;    // U+2066..U+2069
  return embedding || isolate ? 3 : 0;
}

// Whether ShownLength can be non-zero at a byte: a quick first test.
bool MayStartShown(unsigned char c) { return IsC0(c) || c == kC1Lead || c == kGeneralLead; }

void AppendShown(std::string* out, std::string_view seq) {
  const unsigned char c = At(seq, 0);
  if (seq.size() == 1) {
    out->push_back('^');
    out->push_back(c == 0x7F ? '?' : static_cast<char>(c + 0x40));
  } else if (seq.size() == 2) {
    out->append("^[");
    out->push_back(static_cast<char>(At(seq, 1) - 0x40));
  } else {
    const unsigned cp = (unsigned{c} & 0x0F) << 12 | (unsigned{At(seq, 1)} & 0x3F) << 6 |
                        (unsigned{At(seq, 2)} & 0x3F);
    constexpr char kHex[] = "0123456789ABCDEF";
    out->append("<U+");
    for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(cp >> shift) & 0xF]);
    out->push_back('>');
  }
}

// The offset of the first shown character of s, or s.size().
std::size_t FirstShown(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (MayStartShown(At(s, i)) && ShownLength(s, i) > 0) return i;
  }
  return s.size();
}

// How many bytes at the end of s may begin a shown character that the next
// piece completes: a lone C1 or general lead byte, or the general lead and
// the first continuation byte of a bidirectional control.
std::size_t OpenTail(std::string_view s) {
  const std::size_t n = s.size();
  if (n >= 1 && (At(s, n - 1) == kC1Lead || At(s, n - 1) == kGeneralLead)) return 1;
  if (n >= 2 && At(s, n - 2) == kGeneralLead && (At(s, n - 1) == 0x80 || At(s, n - 1) == 0x81)) {
    return 2;
  }
  return 0;
}

}  // namespace

bool VisibleEnabled() {
  if (g_visible.load() < 0) {
    int undecided = -1;
    g_visible.compare_exchange_strong(undecided, ::isatty(1) == 1 ? 1 : 0);
  }
  return g_visible.load() == 1;
}

void SetVisibleEnabled(bool on) { g_visible.store(on ? 1 : 0); }

void AppendVisible(std::string* out, std::string_view s) {
  if (!VisibleEnabled()) {
    out->append(s);
    return;
  }
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t shown = i + FirstShown(s.substr(i));
    out->append(s.substr(i, shown - i));
    if (shown == s.size()) break;
    const std::size_t len = ShownLength(s, shown);
    AppendShown(out, s.substr(shown, len));
    i = shown + len;
  }
}

std::string Visible(std::string_view s) {
  std::string out;
  AppendVisible(&out, s);
  return out;
}

void OutVisible(std::string_view s) {
  if (!VisibleEnabled() || FirstShown(s) == s.size()) {
    Out(s);
    return;
  }
  Out(Visible(s));
}

void VisibleStream::Append(std::string* out, std::string_view piece) {
  if (!VisibleEnabled()) {
    out->append(held_).append(piece);
    held_.clear();
    return;
  }
  std::string joined;
  std::string_view text = piece;
  if (!held_.empty()) {
    joined = held_;
    joined.append(piece);
    text = joined;
  }
  const std::size_t open = OpenTail(text);
  AppendVisible(out, text.substr(0, text.size() - open));
  held_.assign(text.substr(text.size() - open));
}

void VisibleStream::Finish(std::string* out) {
  out->append(held_);
  held_.clear();
}

}  // namespace tolvex::term
