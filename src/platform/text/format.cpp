/*
 * Expands a printf-style format in one pass from left to right over borrowed arguments. Format
 * copies literal text up to a '%', lets ParseDirective read the flag, width, precision and verb,
 * then takes the next argument. FormatValue picks a conversion from the verb and the argument's
 * kind; an empty result becomes a marker in the output instead of a failure. Converted values go
 * through AppendPadded, while markers are written without padding. The position in the format and
 * the index of the next argument are local to the call.
 */
#include "platform/text/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace tolvex::text {
namespace {

using format_internal::Arg;

// One parsed directive: the '-' flag, width, precision and the verb.
struct Directive {
  bool minus = false;
  std::optional<std::size_t> width;
  // Empty and 0 differ: "%f" falls back to 6 decimals, while "%.f" asks for none.
  std::optional<std::size_t> precision;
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
    case Arg::Kind::kError:
      return "error";
  }
  return "?";
}

std::string Integer(const Arg& a) {
  return a.kind == Arg::Kind::kUint ? std::to_string(a.u) : std::to_string(a.i);
}

std::string NonFinite(double d) {
  // NaN compares false with everything, so without this test first it would print as "+Inf".
  if (std::isnan(d)) return "NaN";
  return d < 0 ? "-Inf" : "+Inf";
}

std::string ToChars(double d, std::chars_format fmt, std::optional<int> precision) {
  char buf[512];
  const auto r = precision ? std::to_chars(buf, buf + sizeof buf, d, fmt, *precision)
                           : std::to_chars(buf, buf + sizeof buf, d, fmt);
  // to_chars fails when the result does not fit buf: 1e308 with 300 decimals would need 309
  // digits, the point and 300 more, 610 bytes.
  if (r.ec != std::errc()) return "%!(BADPREC)";
  return std::string(buf, r.ptr);
}

// Takes the sign from the sign bit because d < 0 is false for negative zero, which prints as "-0"
// under %v.
std::string Signed(double d, std::string magnitude) {
  return std::signbit(d) ? "-" + magnitude : magnitude;
}

// %f: fixed notation, correctly rounded from the exact binary value.
std::string Fixed(double d, std::optional<std::size_t> precision) {
  if (!std::isfinite(d)) return NonFinite(d);
  const int prec = static_cast<int>(std::min<std::size_t>(precision.value_or(6), 300));
  return Signed(d, ToChars(std::fabs(d), std::chars_format::fixed, prec));
}

// %v: the shortest digits that read back to d, in exponent form when the
// decimal exponent is below -4 or at least 6 ("1e+06", "0.0001", "0.7").
std::string Shortest(double d) {
  if (!std::isfinite(d)) return NonFinite(d);
  const double mag = std::fabs(d);
  if (mag == 0) return Signed(d, "0");
  std::string s = ToChars(mag, std::chars_format::scientific, std::nullopt);
  // The exponent is read back from the text: 1500000 gives "1.5e+06", stoi turns "+06" into 6 and
  // the exponent form stays; 1500 gives 3 and is written again as "1500".
  const int exp = std::stoi(s.substr(s.find('e') + 1));
  if (exp >= -4 && exp < 6) s = ToChars(mag, std::chars_format::fixed, std::nullopt);
  return Signed(d, std::move(s));
}

// %v of any argument.
std::string Natural(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::kInt:
    case Arg::Kind::kUint:
      return Integer(a);
    case Arg::Kind::kDouble:
      return Shortest(a.d);
    case Arg::Kind::kString:
    case Arg::Kind::kError:
      break;
  }
  return std::string(a.text);
}

// The argument under the verb, or nothing when the verb does not suit it.
std::optional<std::string> FormatValue(const Arg& a, const Directive& directive) {
  const bool text = a.kind == Arg::Kind::kString || a.kind == Arg::Kind::kError;
  const bool integer = a.kind == Arg::Kind::kInt || a.kind == Arg::Kind::kUint;
  if (directive.verb == "v") return Natural(a);
  if (directive.verb == "s" && text) return std::string(a.text);
  if (directive.verb == "q" && text) return Quote(a.text);
  if (directive.verb == "d" && integer) return Integer(a);
  if (directive.verb == "f" && a.kind == Arg::Kind::kDouble) return Fixed(a.d, directive.precision);
  return std::nullopt;
}

// Stands in for a value whose verb does not suit it. The value is shown in its %v form, so the
// text of the argument is not lost.
std::string Marker(const Arg& a, std::string_view verb) {
  return "%!" + std::string(verb) + "(" + TypeName(a.kind) + "=" + Natural(a) + ")";
}

// Appends s padded with spaces to the directive's width in code points; never cut.
void AppendPadded(std::string* out, std::string_view s, const Directive& directive) {
  if (directive.width) {
    const std::size_t n = CountCodePoints(s);
    if (n < *directive.width) {
      // Counted in code points: "né" is three bytes but two code points, so width 5 adds three
      // spaces.
      const std::size_t fill = *directive.width - n;
      if (!directive.minus) out->append(fill, ' ');
      out->append(s);
      if (directive.minus) out->append(fill, ' ');
      return;
    }
  }
  out->append(s);
}

// Reads decimal digits at *pos and leaves *pos after them; without a digit it returns nothing and
// *pos stays. Once n reaches 1,000,000 further digits are consumed but ignored, so n cannot
// overflow and stays below 10,000,000: "12345678" gives 1234567.
std::optional<std::size_t> ParseNumber(std::string_view f, std::size_t* pos) {
  if (*pos >= f.size() || f[*pos] < '0' || f[*pos] > '9') return std::nullopt;
  std::size_t n = 0;
  for (; *pos < f.size() && f[*pos] >= '0' && f[*pos] <= '9'; ++*pos) {
    if (n < 1'000'000) n = n * 10 + static_cast<std::size_t>(f[*pos] - '0');
  }
  return n;
}

// Parses the directive after a '%' at f[*pos]; leaves *pos after the verb.
// Returns false when the format ends before a verb.
bool ParseDirective(std::string_view f, std::size_t* pos, Directive* directive) {
  for (; *pos < f.size() && f[*pos] == '-'; ++*pos) directive->minus = true;
  directive->width = ParseNumber(f, pos);
  if (*pos < f.size() && f[*pos] == '.') {
    ++*pos;
    directive->precision = ParseNumber(f, pos).value_or(0);
  }
  if (*pos >= f.size()) return false;
  // Decoding keeps a multi-byte verb whole in the markers; an invalid byte has length 1, so the
  // scan still moves on.
  const std::size_t len = DecodeUtf8(f, *pos).len;
  directive->verb = f.substr(*pos, len);
  *pos += len;
  return true;
}

}  // namespace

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
    if (!ParseDirective(format, &pos, &directive)) {
      // Leaving the loop here still reaches the check for surplus arguments, so "%" with 1 gives
      // "%!(NOVERB)%!(EXTRA int=1)".
      out += "%!(NOVERB)";
      break;
    }
    // Tested before the argument count, since "%%" takes no argument and must work when none are
    // left.
    if (directive.verb == "%") {
      out += '%';
      continue;
    }
    if (next >= count) {
      out += "%!" + std::string(directive.verb) + "(MISSING)";
      continue;
    }
    // The index moves on even if the directive then yields a marker, so later directives keep
    // their own arguments.
    const Arg& a = args[next++];
    const bool text = a.kind == Arg::Kind::kString || a.kind == Arg::Kind::kError;
    if (directive.precision && directive.verb != "f") {
      out += "%!" + std::string(directive.verb) + "(BADPREC)";
    } else if (text && (directive.verb == "s" || directive.verb == "v")) {
      AppendPadded(&out, a.text, directive);  // the common case, without a copy of the text
    } else if (auto v = FormatValue(a, directive)) {
      AppendPadded(&out, *v, directive);
    } else {
      out += Marker(a, directive.verb);
    }
  }
  if (next < count) {
    out += "%!(EXTRA ";
    for (std::size_t i = next; i < count; ++i) {
      if (i > next) out += ", ";
      out += std::string(TypeName(args[i].kind)) + "=" + Natural(args[i]);
    }
    out += ")";
  }
  return out;
}

}  // namespace format_internal
}  // namespace tolvex::text
