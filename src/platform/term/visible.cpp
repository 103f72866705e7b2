#include "platform/term/visible.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/term/output.h"

namespace tolvex::term {
namespace {

// -1 undecided, 0 off, 1 on.
std::atomic<int> g_visible{-1};

bool Shown(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

bool NeedsEscaping(std::string_view s) {
  return VisibleEnabled() && std::any_of(s.begin(), s.end(), [](char c) {
           return Shown(static_cast<unsigned char>(c));
         });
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
  if (!NeedsEscaping(s)) {
    out->append(s);
    return;
  }
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!Shown(c)) {
      out->push_back(ch);
      continue;
    }
    out->push_back('^');
    out->push_back(c == 0x7F ? '?' : static_cast<char>(c + 0x40));
  }
}

std::string Visible(std::string_view s) {
  std::string out;
  AppendVisible(&out, s);
  return out;
}

void OutVisible(std::string_view s) {
  if (!NeedsEscaping(s)) {
    Out(s);
    return;
  }
  Out(Visible(s));
}

}  // namespace tolvex::term
