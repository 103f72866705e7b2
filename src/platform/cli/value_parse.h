#pragma once
// Parsing of flag values from command-line text. The error messages name the
// parser and the text, in the form users of such tools know from elsewhere:
//   strconv.ParseBool: parsing "x": invalid syntax
//   strconv.ParseInt: parsing "x": invalid syntax | value out of range
//   strconv.ParseFloat: parsing "x": invalid syntax | value out of range

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace tolvex::cli {

// True for 1 t T TRUE true True, false for 0 f F FALSE false False; any other
// text (also "yes", "" or " true") is an error.
ErrorOr<bool> ParseBool(std::string_view s);

// A signed 64-bit integer in the notation of program literals: an optional
// sign, then decimal digits, or 0x/0X hex, 0o/0O or a leading 0 for octal,
// 0b/0B binary; single underscores may separate digits ("1_000", "0x_ff").
// A value outside the 64-bit range fails with "value out of range".
ErrorOr<std::int64_t> ParseInt64(std::string_view s);

// A 64-bit floating-point number: decimal with optional fraction and
// exponent, hexadecimal with a mandatory p exponent ("0x1.8p1"), "inf",
// "infinity" or "nan" in any letter case (the first two with a sign), single
// underscores between digits. A finite text too large for a double fails with
// "value out of range"; one too small rounds to zero or a subnormal.
ErrorOr<double> ParseFloat64(std::string_view s);

// The shortest text that reads back as d, in exponent form when the decimal
// exponent is below -4 or at least 6: 0.7, 100000, 1e+06, 1e-05, -0.
std::string FormatFloat(double d);

}  // namespace tolvex::cli
