#pragma once
// printf-style formatting with the verbs the program uses, type-checked at
// compile time and never undefined at run time.
//
// Verbs: %s (text; a duration's text form; an error's message), %v (any value
// in its natural form: durations as text, errors as their message, bools as
// true/false, doubles in the shortest form that reads back), %d (integers in
// decimal; a duration as its nanosecond count), %q (a text quoted by
// text::Quote), %f (doubles, precision 6 unless given), %t (bools) and %%.
// Flags '-' (pad on the right), '0' (pad numbers with zeros), '+' (sign on
// numbers), then an optional width and ".precision". A width is a minimum
// counted in Unicode code points and never cuts; a precision on %s or %q
// keeps that many code points of the text.
//
// A verb that does not suit its argument prints a marker instead of failing:
// "%!d(string=x)"; a missing argument "%!d(MISSING)"; surplus arguments
// "%!(EXTRA int=1)"; a '%' at the end "%!(NOVERB)".

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/error.h"

namespace tolvex::term {

// s padded with spaces on the right (PadRight) or left (PadLeft) to `width`
// code points; s unchanged when it already has that many.
std::string PadRight(std::string_view s, std::size_t width);
std::string PadLeft(std::string_view s, std::size_t width);

namespace format_internal {

// One argument, borrowed for the duration of one Sprintf call.
struct Arg {
  enum class Kind { kString, kInt, kUint, kDouble, kBool, kDuration, kError };
  Kind kind = Kind::kString;
  std::string_view text;  // kString, kError
  std::int64_t i = 0;     // kInt, kDuration (nanoseconds)
  std::uint64_t u = 0;    // kUint
  double d = 0;           // kDouble
  bool b = false;         // kBool
};

template <typename T>
struct IsDuration : std::false_type {};
template <typename Rep, typename Period>
struct IsDuration<std::chrono::duration<Rep, Period>> : std::true_type {};

template <typename T>
inline constexpr bool kAlwaysFalse = false;

template <typename T>
Arg MakeArg(const T& v) {
  using D = std::decay_t<T>;
  Arg a;
  if constexpr (std::is_same_v<D, bool>) {
    a.kind = Arg::Kind::kBool;
    a.b = v;
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    a.kind = Arg::Kind::kInt;
    a.i = static_cast<std::int64_t>(v);
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = Arg::Kind::kUint;
    a.u = static_cast<std::uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = Arg::Kind::kDouble;
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_same_v<D, Error>) {
    a.kind = Arg::Kind::kError;
    a.text = v.message();
  } else if constexpr (IsDuration<D>::value) {
    a.kind = Arg::Kind::kDuration;
    a.i = std::chrono::duration_cast<std::chrono::nanoseconds>(v).count();
  } else if constexpr (std::is_array_v<T>) {
    a.text = std::string_view(v);  // a character array such as a literal
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    a.text = v == nullptr ? std::string_view() : std::string_view(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    a.text = std::string_view(v);
  } else {
    static_assert(kAlwaysFalse<T>, "Sprintf: unsupported argument type");
  }
  return a;
}

std::string Format(std::string_view format, const Arg* args, std::size_t count);

}  // namespace format_internal

// format filled with args under the verbs above.
template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  const std::array<format_internal::Arg, sizeof...(Args)> list = {
      format_internal::MakeArg(args)...};
  return format_internal::Format(format, list.data(), list.size());
}

}  // namespace tolvex::term
