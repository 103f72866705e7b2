/*
 * Converts flag text to bool, 64-bit integer or double, taking the whole text or returning an
 * error that quotes it. The messages are worded like those of Go's strconv package. Both number
 * parsers skip underscores while reading and check their placement on the full text with
 * UnderscoresWellPlaced. ParseFloat64 tries the spelled-out values first, then checks the grammar
 * itself, and only then lets the C library compute the number.
 */
#include "platform/cli/value_parse.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>

#include "platform/text/format.h"
#include "platform/text/quote.h"

namespace tolvex::cli {
namespace {

Error SyntaxError(std::string_view fn, std::string_view s) {
  return Error::Invalid(std::string(fn) + ": parsing " + text::Quote(s) + ": invalid syntax");
}

Error RangeError(std::string_view fn, std::string_view s) {
  return Error::Invalid(std::string(fn) + ": parsing " + text::Quote(s) + ": value out of range");
}

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigitIn(char c, int base) {
  const char l = Lower(c);
  if (base == 16) return (l >= '0' && l <= '9') || (l >= 'a' && l <= 'f');
  return c >= '0' && c < static_cast<char>('0' + base);
}

// Expects a character that IsDigitIn has accepted; 'F' gives 15.
int DigitValue(char c) {
  const char l = Lower(c);
  return (l >= '0' && l <= '9') ? l - '0' : l - 'a' + 10;
}

// Underscores are only allowed between two digits, where a base prefix
// counts as a digit: "1_0" and "0x_f" pass, "_1", "1_", "1__0" and "1_.5" do not.
bool UnderscoresWellPlaced(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  bool hex = false;
  bool after_digit = false;  // the previous character was a digit or the prefix
  bool after_underscore = false;
  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    hex = Lower(s[1]) == 'x';
    after_digit = true;
    i = 2;
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && IsDigitIn(c, 16))) {
      after_digit = true;
      after_underscore = false;
    } else if (c == '_') {
      if (!after_digit) return false;
      after_digit = false;
      after_underscore = true;
    } else {
      // A sign, point or exponent mark is no digit, so an underscore may stand neither before nor
      // after it: "1_.5" fails here and "1e_5" at the next underscore.
      if (after_underscore) return false;
      after_digit = false;
    }
  }
  return !after_underscore;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Infinity or NaN spelled out; nullopt-like false when s is no such word.
bool ParseSpecialFloat(std::string_view s, double* out) {
  std::string_view body = s;
  double sign = 1;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    sign = body[0] == '-' ? -1 : 1;
    body.remove_prefix(1);
    if (EqualsIgnoreCase(body, "inf") || EqualsIgnoreCase(body, "infinity")) {
      *out = sign * HUGE_VAL;
      return true;
    }
    // Only the infinities may carry a sign; "+nan" is refused here and later by IsFloatLiteral
    // too.
    return false;
  }
  if (EqualsIgnoreCase(body, "inf") || EqualsIgnoreCase(body, "infinity")) {
    *out = HUGE_VAL;
    return true;
  }
  if (EqualsIgnoreCase(body, "nan")) {
    *out = std::nan("");
    return true;
  }
  return false;
}

// True when s is a whole floating-point literal (see ParseFloat64).
bool IsFloatLiteral(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    base = 16;
    i += 2;
  }
  bool digits = false, point = false, underscores = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      if (point) return false;
      point = true;
    } else if (IsDigitIn(c, base)) {
      digits = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  // In base 16 "e" is a digit, so the exponent is marked by "p": "0x1p-2" is 0.25. The exponent's
  // own digits are decimal in both bases.
  const char exp_mark = base == 16 ? 'p' : 'e';
  if (i < s.size() && Lower(s[i]) == exp_mark) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp_digits = false;
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
      } else {
        exp_digits = true;
      }
    }
    if (!exp_digits) return false;
  } else if (base == 16) {
    return false;  // a hexadecimal mantissa needs its binary exponent
  }
  if (i != s.size()) return false;
  return !underscores || UnderscoresWellPlaced(s);
}

// Pins the decimal point to "." whatever locale the process has set. The object is created once,
// on first use, and kept until the process ends.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

ErrorOr<bool> ParseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return SyntaxError("strconv.ParseBool", s);
}

ErrorOr<std::int64_t> ParseInt64(std::string_view s) {
  constexpr std::string_view kFn = "strconv.ParseInt";
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  int base = 10;
  if (body.size() >= 1 && body[0] == '0') {
    // A prefix counts only with at least one character after it. "0x" alone therefore falls to the
    // octal branch, where "x" is no digit and gives a syntax error. A plain leading zero means
    // octal: "010" is 8 and "08" is an error.
    const char p = body.size() >= 3 ? Lower(body[1]) : '\0';
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : (p == 'o' ? 8 : 2);
      body.remove_prefix(2);
    } else {
      base = 8;
      body.remove_prefix(1);
      if (body.empty()) return std::int64_t{0};
    }
  }
  if (body.empty()) return SyntaxError(kFn, s);
  // The magnitude may reach 2^63 for the most negative value.
  const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
  std::uint64_t n = 0;
  bool underscores = false;
  for (char c : body) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (!IsDigitIn(c, base)) return SyntaxError(kFn, s);
    const auto d = static_cast<std::uint64_t>(DigitValue(c));
    // Tests before multiplying, so n never wraps. For 9223372036854775808 the last step has d = 8
    // and (limit - 8) / 10 = 922337203685477579, one less than n, so it is out of range; with a
    // minus sign limit is one higher and the value passes.
    if (n > (limit - d) / static_cast<std::uint64_t>(base)) return RangeError(kFn, s);
    n = n * static_cast<std::uint64_t>(base) + d;
  }
  // Checks s and not body, because an underscore right after the base prefix is allowed and body
  // has lost the prefix.
  if (underscores && !UnderscoresWellPlaced(s)) return SyntaxError(kFn, s);
  // Negating while unsigned avoids signed overflow: a magnitude of 2^63 maps to itself and
  // converts to the lowest int64.
  if (negative) return static_cast<std::int64_t>(0 - n);
  return static_cast<std::int64_t>(n);
}

ErrorOr<double> ParseFloat64(std::string_view s) {
  constexpr std::string_view kFn = "strconv.ParseFloat";
  double special = 0;
  if (ParseSpecialFloat(s, &special)) return special;
  // strtod_l alone would accept more, such as leading white space, so the grammar is checked
  // first.
  if (!IsFloatLiteral(s)) return SyntaxError(kFn, s);
  std::string plain;
  plain.reserve(s.size());
  for (char c : s) {
    if (c != '_') plain += c;
  }
  // strtod_l sets errno on failure but does not clear it on success, so an old ERANGE would be
  // mistaken for a new one.
  errno = 0;
  char* end = nullptr;
  const double d = strtod_l(plain.c_str(), &end, CLocale());
  if (end != plain.c_str() + plain.size()) return SyntaxError(kFn, s);
  // ERANGE can also report underflow. Only overflow is refused: "1e400" is an error, while
  // "1e-400" returns the tiny or zero result.
  if (errno == ERANGE && std::isinf(d)) return RangeError(kFn, s);
  return d;
}

std::string FormatFloat(double d) { return text::Sprintf("%v", d); }

}  // namespace tolvex::cli
