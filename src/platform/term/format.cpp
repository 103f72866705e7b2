/*
 * Expands a format string against a list of type-tagged arguments. Format copies literal text
 * through and hands what follows each '%' to ParseSpec, which fills a Directive. FormatValue then
 * picks a renderer by verb and argument kind, and Pad brings its result up to the width. Where
 * verb and kind do not match, Marker's text goes out instead, so bad formats show up in the output
 * rather than as errors. Arguments are taken strictly left to right, and no state survives a call.
 */
#include "platform/term/format.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "platform/term/duration.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace tolvex::term {
namespace {

using format_internal::Arg;

// One parsed directive: flags, width, precision and the verb.
struct Directive {
  bool minus = false;
  bool zero = false;
  bool plus = false;
  // Empty means not given. An explicit precision of 0 differs from none, so both stay optional.
  std::optional<std::size_t> width;
  std::optional<std::size_t> precision;
  // A view into the format string, valid only while that string lives.
  std::string_view verb;  // one code point
};

const char* TypeName(Arg::Kind k) {
  switch (k) {
    case Arg::Kind::kString:
      return "string";
    case Arg::Kind::kInt:
      return "int";
    case Arg::Kind::kUint:
      return "uint";
    case Arg::Kind::kDouble:
      return "float64";
    case Arg::Kind::kBool:
      return "bool";
    case Arg::Kind::kDuration:
      return "duration";
    case Arg::Kind::kError:
      return "error";
  }
  return "?";
}

// Decimal digits of v, at least min_digits of them (zeros in front).
std::string Digits(std::uint64_t v, std::size_t min_digits) {
  std::string s = std::to_string(v);
  if (s.size() < min_digits) s.insert(0, min_digits - s.size(), '0');
  return s;
}

// sign + digits, zero-padded after the sign to the width when asked for.
std::string SignedNumber(bool negative, std::string digits, const Directive& directive,
                         bool may_zero_pad) {
  std::string sign = negative ? "-" : (directive.plus ? "+" : "");
  // '-' overrides '0'. Zeros go between sign and digits: "%05d" of -42 has 3 characters, gains two
  // zeros and gives "-0042", which leaves Pad nothing to add.
  if (may_zero_pad && directive.zero && !directive.minus && directive.width) {
    const std::size_t have = sign.size() + digits.size();
    if (have < *directive.width) digits.insert(0, *directive.width - have, '0');
  }
  return sign + digits;
}

std::string Integer(const Arg& a, const Directive& directive) {
  const std::size_t min_digits = directive.precision.value_or(1);
  // A precision turns zero padding off for integers: "%06.3d" of 7 gives "007", and Pad fills the
  // rest with spaces.
  const bool zero_pad = !directive.precision.has_value();
  if (a.kind == Arg::Kind::kUint)
    return SignedNumber(false, Digits(a.u, min_digits), directive, zero_pad);
  const bool negative = a.i < 0;
  // Negating in unsigned arithmetic keeps the most negative value defined: its magnitude,
  // 9223372036854775808, does not fit a signed 64-bit integer.
  const std::uint64_t mag =
      negative ? 0 - static_cast<std::uint64_t>(a.i) : static_cast<std::uint64_t>(a.i);
  return SignedNumber(negative, Digits(mag, min_digits), directive, zero_pad);
}

// Callers return this text without going through SignedNumber, so '0' and '+' have no effect on
// it; a width still pads it with spaces.
std::string NonFinite(double d) {
  if (std::isnan(d)) return "NaN";
  return d < 0 ? "-Inf" : "+Inf";
}

std::string ToChars(double d, std::chars_format fmt, std::optional<int> precision) {
  char buf[512];
  const auto r = precision ? std::to_chars(buf, buf + sizeof buf, d, fmt, *precision)
                           : std::to_chars(buf, buf + sizeof buf, d, fmt);
  // to_chars reports a result that does not fit the buffer through ec. At the default precision of
  // 6 the largest double needs 309 + 1 + 6 = 316 characters, which fits.
  if (r.ec != std::errc()) return "%!(BADPREC)";
  return std::string(buf, r.ptr);
}

// %f: fixed notation, correctly rounded from the exact binary value.
std::string Fixed(double d, const Directive& directive) {
  if (!std::isfinite(d)) return NonFinite(d);
  const int prec = static_cast<int>(std::min<std::size_t>(directive.precision.value_or(6), 300));
  std::string s = ToChars(std::fabs(d), std::chars_format::fixed, prec);
  // The digits come from the absolute value and the sign from signbit, so negative zero keeps its
  // sign: "-0.000000".
  return SignedNumber(std::signbit(d), std::move(s), directive, true);
}

// %v: the shortest digits that read back to d, in exponent form when the
// decimal exponent is below -4 or at least 6 ("1e+06", "0.0001", "0.7").
std::string Shortest(double d, const Directive& directive) {
  if (!std::isfinite(d)) return NonFinite(d);
  const double mag = std::fabs(d);
  std::string s;
  if (directive.precision) {
    // With a precision, the general format counts significant digits, not decimals: "%.3v" of
    // 1234.5 gives "1.23e+03".
    s = ToChars(mag, std::chars_format::general, static_cast<int>(*directive.precision));
  } else {
    // The scientific form is made first just to learn the decimal exponent. 123456 gives
    // "1.23456e+05", exponent 5, so it is redone in fixed form as "123456"; 1000000 has exponent 6
    // and stays "1e+06".
    s = ToChars(mag, std::chars_format::scientific, std::nullopt);
    const std::size_t e = s.find('e');
    const int exp = std::stoi(s.substr(e + 1));
    if (mag != 0 && exp >= -4 && exp < 6) s = ToChars(mag, std::chars_format::fixed, std::nullopt);
    if (mag == 0) s = "0";
  }
  return SignedNumber(std::signbit(d), std::move(s), directive, true);
}

// The first `n` code points of s (all of s when shorter).
std::string_view FirstCodePoints(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) pos += text::DecodeUtf8(s, pos).len;
  return s.substr(0, pos);
}

std::string Text(std::string_view s, const Directive& directive) {
  return std::string(directive.precision ? FirstCodePoints(s, *directive.precision) : s);
}

// The text that %s, %v and %q show for a text-like argument; none for others.
std::optional<std::string> TextOf(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::kString:
    case Arg::Kind::kError:
      return std::string(a.text);
    case Arg::Kind::kDuration:
      return FormatDuration(std::chrono::nanoseconds(a.i));
    default:
      return std::nullopt;
  }
}

// %v of any argument.
std::string Natural(const Arg& a, const Directive& directive) {
  switch (a.kind) {
    case Arg::Kind::kInt:
    case Arg::Kind::kUint:
      return Integer(a, directive);
    case Arg::Kind::kDouble:
      return Shortest(a.d, directive);
    case Arg::Kind::kBool:
      return a.b ? "true" : "false";
    default:
      // Only strings, errors and durations get here, and TextOf has a text for each. A new kind
      // must be handled in one of the two switches, or this dereferences an empty optional.
      return Text(*TextOf(a), directive);
  }
}

// The argument under the verb, or nothing when the verb does not suit it.
std::optional<std::string> FormatValue(const Arg& a, const Directive& directive) {
  const bool integer = a.kind == Arg::Kind::kInt || a.kind == Arg::Kind::kUint;
  if (directive.verb == "v") return Natural(a, directive);
  if (directive.verb == "s") {
    if (auto t = TextOf(a)) return Text(*t, directive);
  } else if (directive.verb == "q") {
    // The precision cuts before quoting, so the quotes and escapes do not count towards it.
    if (auto t = TextOf(a)) return text::Quote(Text(*t, directive));
  } else if (directive.verb == "d") {
    if (integer || a.kind == Arg::Kind::kDuration) return Integer(a, directive);
  } else if (directive.verb == "f") {
    if (a.kind == Arg::Kind::kDouble) return Fixed(a.d, directive);
  } else if (directive.verb == "t") {
    if (a.kind == Arg::Kind::kBool) return Natural(a, directive);
  }
  return std::nullopt;
}

std::string Marker(const Arg& a, std::string_view verb) {
  // A default Directive drops the flags, width and precision, so the marker shows the whole value.
  return "%!" + std::string(verb) + "(" + TypeName(a.kind) + "=" + Natural(a, Directive{}) + ")";
}

std::string Pad(std::string s, const Directive& directive) {
  if (!directive.width) return s;
  return directive.minus ? PadRight(s, *directive.width) : PadLeft(s, *directive.width);
}

// Without a digit at *pos, returns nothing and leaves *pos alone.
std::optional<std::size_t> ParseNumber(std::string_view f, std::size_t* pos) {
  if (*pos >= f.size() || f[*pos] < '0' || f[*pos] > '9') return std::nullopt;
  std::size_t n = 0;
  for (; *pos < f.size() && f[*pos] >= '0' && f[*pos] <= '9'; ++*pos) {
    // Further digits are still consumed but no longer added, which caps the result at 9999999 and
    // rules out overflow.
    if (n < 1'000'000) n = n * 10 + static_cast<std::size_t>(f[*pos] - '0');
  }
  return n;
}

// Parses the directive after a '%' at f[*pos]; leaves *pos after the verb.
// Returns false when the format ends before a verb.
bool ParseSpec(std::string_view f, std::size_t* pos, Directive* directive) {
  // Flags may repeat and come in any order; ' ' and '#' are accepted and ignored. Leading zeros
  // are taken here as flags, so a width starts at a nonzero digit.
  for (; *pos < f.size(); ++*pos) {
    const char c = f[*pos];
    if (c == '-') {
      directive->minus = true;
    } else if (c == '0') {
      directive->zero = true;
    } else if (c == '+') {
      directive->plus = true;
    } else if (c != ' ' && c != '#') {
      break;
    }
  }
  directive->width = ParseNumber(f, pos);
  if (*pos < f.size() && f[*pos] == '.') {
    ++*pos;
    // A '.' without digits means precision 0.
    directive->precision = ParseNumber(f, pos).value_or(0);
  }
  if (*pos >= f.size()) return false;
  // Taking a whole code point keeps a multi-byte character intact when a marker repeats it.
  const std::size_t len = text::DecodeUtf8(f, *pos).len;
  directive->verb = f.substr(*pos, len);
  *pos += len;
  return true;
}

}  // namespace

std::string PadRight(std::string_view s, std::size_t width) {
  std::string out(s);
  // Counts code points, not bytes: a two-byte "é" padded to 3 gets two spaces.
  const std::size_t n = text::CountCodePoints(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string PadLeft(std::string_view s, std::size_t width) {
  const std::size_t n = text::CountCodePoints(s);
  std::string out;
  if (n < width) out.assign(width - n, ' ');
  out += s;
  return out;
}

namespace format_internal {

std::string Format(std::string_view format, const Arg* args, std::size_t count) {
  std::string out;
  out.reserve(format.size() + 16 * count);
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < format.size()) {
    const std::size_t pct = format.find('%', pos);
    if (pct == std::string_view::npos) {
      out += format.substr(pos);
      break;
    }
    out += format.substr(pos, pct - pos);
    pos = pct + 1;
    Directive directive;
    if (!ParseSpec(format, &pos, &directive)) {
      out += "%!(NOVERB)";
      // Leaves the loop but not the function, so unused arguments are still listed after this
      // marker.
      break;
    }
    // Tested before the argument count, since "%%" consumes no argument.
    if (directive.verb == "%") {
      out += '%';
      continue;
    }
    if (next >= count) {
      out += "%!" + std::string(directive.verb) + "(MISSING)";
      continue;
    }
    // The argument is used up even if the verb does not suit it, so later directives keep their
    // own arguments.
    const Arg& a = args[next++];
    if (auto v = FormatValue(a, directive)) {
      out += Pad(std::move(*v), directive);
    } else {
      out += Marker(a, directive.verb);
    }
  }
  if (next < count) {
    out += "%!(EXTRA ";
    for (std::size_t i = next; i < count; ++i) {
      if (i > next) out += ", ";
      out += std::string(TypeName(args[i].kind)) + "=" + Natural(args[i], Directive{});
    }
    out += ")";
  }
  return out;
}

}  // namespace format_internal
}  // namespace tolvex::term
