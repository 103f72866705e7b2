#pragma once
// Text form and rounding of durations (signed 64-bit nanosecond counts).

#include <chrono>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace tolvex::term {

// The text form of d: "0s"; below 1µs "999ns"; below 1ms microseconds with up
// to 3 fraction digits ("1.5µs", micro sign U+00B5); below 1s milliseconds with
// up to 6 ("1.234567ms"); from 1s on hours, minutes (both present once minutes
// show) and seconds with up to 9 fraction digits ("1h2m3.5s", "1m0s").
// Fractions are exact with trailing zeros removed; negatives get a leading "-".
// Defined for every value, the most negative one included.
std::string FormatDuration(std::chrono::nanoseconds d);
// Appends FormatDuration(d) to out, for reports that write many at once.
void AppendDuration(std::string* out, std::chrono::nanoseconds d);

// d rounded to the nearest multiple of one millisecond, an exact half away from
// zero. A result beyond the range of the type saturates at its limit.
std::chrono::nanoseconds RoundToMillisecond(std::chrono::nanoseconds d);

// Reads a duration written as FormatDuration writes one, or in any sequence
// of decimal numbers each with a unit: "30s", "1500ms", "1m30s", "1.5h",
// "-2m", "0". Units: ns, us, µs (U+00B5 or U+03BC), ms, s, m, h. Fails with
// a kInvalid error ("invalid duration" or "duration out of range") for
// anything else, a missing unit included, and for a value beyond the type.
ErrorOr<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace tolvex::term
