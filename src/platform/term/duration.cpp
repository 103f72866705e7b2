#include "platform/term/duration.h"

#include <cstdint>
#include <limits>

namespace tolvex::term {
namespace {

constexpr std::uint64_t kMicro = 1'000;
constexpr std::uint64_t kMilli = 1'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;

// Appends "." and the `digits` fraction digits of frac, without trailing zeros;
// nothing when frac is zero.
void AppendFraction(std::string* out, std::uint64_t frac, int digits) {
  std::string f(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, frac /= 10) f[i] = static_cast<char>('0' + frac % 10);
  const std::size_t last = f.find_last_not_of('0');
  if (last == std::string::npos) return;
  out->push_back('.');
  out->append(f, 0, last + 1);
}

// "<whole>[.frac]" for v counted in units of `unit` (a power of ten).
std::string Scaled(std::uint64_t v, std::uint64_t unit, int digits) {
  std::string out = std::to_string(v / unit);
  AppendFraction(&out, v % unit, digits);
  return out;
}

std::string FormatMagnitude(std::uint64_t u) {
  if (u == 0) return "0s";
  if (u < kMicro) return std::to_string(u) + "ns";
  if (u < kMilli) return Scaled(u, kMicro, 3) + "\u00b5s";
  if (u < kSecond) return Scaled(u, kMilli, 6) + "ms";
  const std::uint64_t total_seconds = u / kSecond;
  std::string out = std::to_string(total_seconds % 60);
  AppendFraction(&out, u % kSecond, 9);
  out += "s";
  const std::uint64_t total_minutes = total_seconds / 60;
  if (total_minutes == 0) return out;
  out = std::to_string(total_minutes % 60) + "m" + out;
  const std::uint64_t hours = total_minutes / 60;
  if (hours == 0) return out;
  return std::to_string(hours) + "h" + out;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n >= 0) return FormatMagnitude(static_cast<std::uint64_t>(n));
  // Negating in unsigned arithmetic is defined for the most negative value too.
  return "-" + FormatMagnitude(0 - static_cast<std::uint64_t>(n));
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

}  // namespace tolvex::term
