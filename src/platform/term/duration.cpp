#include "platform/term/duration.h"

#include <cstdint>
#include <limits>

namespace tolvex::term {
namespace {

constexpr std::uint64_t kMicro = 1'000;
constexpr std::uint64_t kMilli = 1'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;

// Digits are written into buffers on the stack: a report writes six durations
// a line for every model, and a string for each digit group showed up there.
void AppendUnsigned(std::string* out, std::uint64_t v) {
  char digits[20];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out->append(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

// Appends "." and the `digits` (at most 9) fraction digits of frac, without
// trailing zeros; nothing when frac is zero.
void AppendFraction(std::string* out, std::uint64_t frac, int digits) {
  if (frac == 0) return;
  char f[9];
  for (int i = digits - 1; i >= 0; --i, frac /= 10) f[i] = static_cast<char>('0' + frac % 10);
  int kept = digits;
  while (f[kept - 1] == '0') --kept;  // frac is not zero, so a digit stays
  out->push_back('.');
  out->append(f, static_cast<std::size_t>(kept));
}

// "<whole>[.frac]" for v counted in units of `unit` (a power of ten).
void AppendScaled(std::string* out, std::uint64_t v, std::uint64_t unit, int digits) {
  AppendUnsigned(out, v / unit);
  AppendFraction(out, v % unit, digits);
}

void AppendMagnitude(std::string* out, std::uint64_t u) {
  if (u == 0) {
    out->append("0s");
  } else if (u < kMicro) {
    AppendUnsigned(out, u);
    out->append("ns");
  } else if (u < kMilli) {
    AppendScaled(out, u, kMicro, 3);
    out->append("\u00b5s");
  } else if (u < kSecond) {
    AppendScaled(out, u, kMilli, 6);
    out->append("ms");
  } else {
    const std::uint64_t total_seconds = u / kSecond;
    const std::uint64_t total_minutes = total_seconds / 60;
    const std::uint64_t hours = total_minutes / 60;
    if (hours != 0) {
      AppendUnsigned(out, hours);
      out->push_back('h');
    }
    if (total_minutes != 0) {
      AppendUnsigned(out, total_minutes % 60);
      out->push_back('m');
    }
    AppendUnsigned(out, total_seconds % 60);
    AppendFraction(out, u % kSecond, 9);
    out->push_back('s');
  }
}

}  // namespace

void AppendDuration(std::string* out, std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n >= 0) return AppendMagnitude(out, static_cast<std::uint64_t>(n));
  // Negating in unsigned arithmetic is defined for the most negative value too.
  out->push_back('-');
  AppendMagnitude(out, 0 - static_cast<std::uint64_t>(n));
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::string out;
  AppendDuration(&out, d);
  return out;
}

std::chrono::nanoseconds RoundToMillisecond(std::chrono::nanoseconds d) {
  using Limits = std::numeric_limits<std::int64_t>;
  constexpr std::int64_t m = static_cast<std::int64_t>(kMilli);
  const std::int64_t n = d.count();
  const std::int64_t r = n % m;  // carries the sign of n
  if (n >= 0) {
    if (2 * r < m) return std::chrono::nanoseconds(n - r);
    const std::int64_t up = m - r;
    if (n > Limits::max() - up) return std::chrono::nanoseconds(Limits::max());
    return std::chrono::nanoseconds(n + up);
  }
  const std::int64_t a = -r;
  if (2 * a < m) return std::chrono::nanoseconds(n + a);
  const std::int64_t down = m - a;
  if (n < Limits::min() + down) return std::chrono::nanoseconds(Limits::min());
  return std::chrono::nanoseconds(n - down);
}

namespace {

// Nanoseconds per unit, or 0 for a word that is no unit.
int64_t UnitScale(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1'000;
  if (unit == "ms") return 1'000'000;
  if (unit == "s") return 1'000'000'000;
  if (unit == "m") return int64_t{60} * 1'000'000'000;
  if (unit == "h") return int64_t{3600} * 1'000'000'000;
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ErrorOr<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const auto invalid = [&] {
    return Error::Invalid("invalid duration \"" + std::string(text) + "\"");
  };
  const auto out_of_range = [&] {
    return Error::Invalid("duration out of range \"" + std::string(text) + "\"");
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  // The magnitude in nanoseconds, kept within the most negative count's.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t total = 0;
  while (!s.empty()) {
    std::size_t i = 0;
    while (i < s.size() && IsDigit(s[i])) ++i;
    const std::string_view whole = s.substr(0, i);
    std::string_view fraction;
    if (i < s.size() && s[i] == '.') {
      const std::size_t start = ++i;
      while (i < s.size() && IsDigit(s[i])) ++i;
      fraction = s.substr(start, i - start);
    }
    if (whole.empty() && fraction.empty()) return invalid();
    std::size_t u = i;
    while (u < s.size() && !IsDigit(s[u]) && s[u] != '.') ++u;
    const int64_t scale = UnitScale(s.substr(i, u - i));
    if (scale == 0) return invalid();
    s.remove_prefix(u);
    uint64_t value = 0;
    for (char c : whole) {
      if (value > (kLimit - static_cast<uint64_t>(c - '0')) / 10) return out_of_range();
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > kLimit / static_cast<uint64_t>(scale)) return out_of_range();
    value *= static_cast<uint64_t>(scale);
    // The fraction's share, digit by digit, exact to the nanosecond (rounded down).
    uint64_t place = static_cast<uint64_t>(scale);
    for (char c : fraction) {
      place /= 10;
      if (place == 0) break;
      value += static_cast<uint64_t>(c - '0') * place;
    }
    if (value > kLimit || total > kLimit - value) return out_of_range();
    total += value;
  }
  if (!negative && total == kLimit) return out_of_range();
  const int64_t count = negative ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
  return std::chrono::nanoseconds(count);
}

}  // namespace tolvex::term
