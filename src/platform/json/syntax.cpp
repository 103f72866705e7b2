#include "platform/json/syntax.h"

#include <algorithm>
#include <charconv>

#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace tolvex::json {
namespace {

// Whether a number literal that a double cannot hold is too small rather than too large:
// its leading significant digit sits below the units place by more than its exponent lifts.
bool Underflows(std::string_view literal) {
  if (!literal.empty() && literal.front() == '-') literal.remove_prefix(1);
  const std::size_t e = literal.find_first_of("eE");
  const std::string_view mantissa = literal.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return true;  // all zeros
  // Decimal position of the leading digit: 0 for units, -1 for tenths and so on.
  int64_t position = first < point ? static_cast<int64_t>(point - first - 1)
                                   : -static_cast<int64_t>(first - point);
  if (e != std::string_view::npos) {
    std::string_view exp = literal.substr(e + 1);
    const bool negative = !exp.empty() && exp.front() == '-';
    if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
    int64_t n = 0;
    for (const char c : exp) n = std::min<int64_t>(n * 10 + (c - '0'), int64_t{1} << 40);
    position += negative ? -n : n;
  }
  return position < 0;
}

}  // namespace

std::string QuoteChar(std::string_view in, std::size_t pos) {
  if (in[pos] == '\'') return "'\\''";
  if (in[pos] == '"') return "'\"'";
  // Quote gives "..."; swapping its double quotes for single ones makes the rune form.
  std::string out = text::Quote(in.substr(pos, text::DecodeUtf8(in, pos).len));
  out.front() = '\'';
  out.back() = '\'';
  return out;
}

bool Int64FromLiteral(std::string_view literal, int64_t* out) {
  // Up to 18 digits cannot overflow: taken directly, the usual case.
  const bool negative = !literal.empty() && literal.front() == '-';
  const std::string_view digits = literal.substr(negative ? 1 : 0);
  if (!digits.empty() && digits.size() <= 18) {
    int64_t n = 0;
    bool plain = true;
    for (const char c : digits) {
      if (c < '0' || c > '9') {
        plain = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (plain) {
      *out = negative ? -n : n;
      return true;
    }
  }
  const char* last = literal.data() + literal.size();
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(literal.data(), last, n);
  // A fraction or exponent stops the integer early; a literal out of range reports so.
  if (ec != std::errc() || end != last) return false;
  *out = n;
  return true;
}

bool DoubleFromLiteral(std::string_view literal, double* out) {
  const char* last = literal.data() + literal.size();
  double d = 0;
  const auto [end, ec] = std::from_chars(literal.data(), last, d);
  if (ec == std::errc::result_out_of_range && end == last && Underflows(literal)) {
    *out = literal.front() == '-' ? -0.0 : 0.0;  // too small to hold rounds to zero
    return true;
  }
  if (ec != std::errc() || end != last) return false;
  *out = d;
  return true;
}

}  // namespace tolvex::json
