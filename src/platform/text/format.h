#pragma once
// printf-style formatting with the verbs the program uses and widths counted
// in Unicode code points.
//
// Verbs: %s (a text, or an error's message), %q (the same quoted by
// text::Quote), %d (an integer in decimal), %v (any argument in its natural
// form: texts and errors as %s, integers as %d, doubles in the shortest form
// that reads back: "0.7", "1e+06"), %f (a double in fixed notation,
// correctly rounded; precision 6 unless given, as in "%.1f") and %%. Each
// directive may carry the flag '-' (pad on the right instead of the left)
// and a width: a minimum counted in code points, which never cuts.
//
// What is checked, and when:
// - at compile time, the type of each argument: texts (std::string,
//   std::string_view, character arrays and pointers), integers, doubles and
//   Errors compile; anything else (a bool, a duration, a record) does not;
// - at run time, as the text is made, the format itself: a verb that does not
//   suit its argument prints "%!d(string=x)" in its place, a missing argument
//   "%!d(MISSING)", surplus arguments "%!(EXTRA int=1)", a '%' at the end
//   "%!(NOVERB)", a precision on another verb than %f "%!s(BADPREC)" (the
//   argument is used up). Any other flag is taken for the verb, which then
//   suits nothing: "%+d" of 5 is "%!+(int=5)d". Nothing is undefined and
//   nothing throws.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/error.h"

namespace tolvex::text {

namespace format_internal {

// One argument, borrowed for the duration of one Sprintf call.
struct Arg {
  enum class Kind { kString, kInt, kUint, kDouble, kError };
  Kind kind = Kind::kString;
  std::string_view text;  // kString, kError
  std::int64_t i = 0;     // kInt
  std::uint64_t u = 0;    // kUint
  double d = 0;           // kDouble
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
    static_assert(kAlwaysFalse<T>, "Sprintf: no verb takes a bool");
  } else if constexpr (IsDuration<D>::value) {
    static_assert(kAlwaysFalse<T>, "Sprintf: write a duration as text first (FormatDuration)");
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

}  // namespace tolvex::text
