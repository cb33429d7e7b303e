/// @file
/// Compile-time check of a trace point's format against the facility's own formatter: its flags
/// (- = 0 + space # ' ?), widths and precisions (digits or '*'), length modifiers (any run of h, l
/// and L, of which only "ll" changes what is read) and conversions (d i u o x X b c s p e E f F g
/// G, and %%), and what each conversion reads: a 32-bit integer, a 64-bit one after "ll", a
/// double, an 8-bit string, a pointer. A call site whose arguments the formatter would misread
/// does not compile; the compiler's message names the fault through a function of
/// korvil::format_error.
///
/// A formatted point (KORVIL_TRACE_TEXT) passes its arguments as a variable argument list, so each
/// must have the type its conversion reads. A value point (KORVIL_TRACE) stores raw 32-bit slots
/// that a reader formats later, so each argument must take as many slots as its conversion reads,
/// and it carries no string.
#pragma once

#include <cstddef>
#include <type_traits>

namespace korvil::format_error {
/// Never constant: reaching one of these while checking a format stops the compilation, and its
/// name says why.
inline void conversion_unknown_to_the_trace_formatter() {}
inline void format_ends_inside_a_conversion() {}
inline void more_conversions_than_arguments() {}
inline void more_arguments_than_conversions() {}
inline void integer_conversion_needs_an_integer_of_32_bits_or_less_use_ll_for_64() {}
inline void ll_conversion_needs_a_64_bit_integer() {}
inline void star_needs_an_int() {}
inline void character_conversion_needs_an_integer_of_32_bits_or_less() {}
inline void string_conversion_needs_an_8_bit_string() {}
inline void pointer_conversion_needs_a_pointer() {}
inline void floating_conversion_needs_a_double() {}
inline void value_point_carries_no_string_use_KORVIL_TRACE_TEXT() {}
inline void value_point_argument_of_4_bytes_where_conversion_reads_8() {}
inline void value_point_argument_of_8_bytes_where_conversion_reads_4() {}
}  // namespace korvil::format_error

namespace korvil::detail {

template <typename... T>
struct TypeList {};

/// Declared only: the decayed types of a call's arguments, without evaluating them.
template <typename... T>
TypeList<std::decay_t<T>...> ArgTypes(T&&...);

/// What an argument is, as far as the formatter can tell.
enum class ArgKind : unsigned char {
  kInteger32,  ///< integers and enumerations of up to 32 bits
  kInteger64,
  kDouble,  ///< float or double; a float is passed as a double
  kLongDouble,
  kString,      ///< pointer to 8-bit characters
  kWideString,  ///< pointer to wider characters
  kPointer,     ///< any other pointer
  kNull,        ///< nullptr
  kOther,
};

template <typename T>
constexpr ArgKind KindOf() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
    return sizeof(U) <= 4 ? ArgKind::kInteger32
                          : (sizeof(U) == 8 ? ArgKind::kInteger64 : ArgKind::kOther);
  } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
    return ArgKind::kDouble;
  } else if constexpr (std::is_same_v<U, long double>) {
    return ArgKind::kLongDouble;
  } else if constexpr (std::is_null_pointer_v<U>) {
    return ArgKind::kNull;
  } else if constexpr (std::is_pointer_v<U>) {
    using P = std::remove_cv_t<std::remove_pointer_t<U>>;
    if constexpr (std::is_same_v<P, char> || std::is_same_v<P, signed char> ||
                  std::is_same_v<P, unsigned char>)
      return ArgKind::kString;
    else if constexpr (std::is_same_v<P, wchar_t> || std::is_same_v<P, char16_t> ||
                       std::is_same_v<P, char32_t>)
      return ArgKind::kWideString;
    else
      return ArgKind::kPointer;
  } else {
    return ArgKind::kOther;
  }
}

/// What one read of the formatter takes.
enum class Read : unsigned char { kInt32, kInt64, kStar, kChar, kString, kPointer, kDouble };

constexpr bool OneOf(char c, const char* set) {
  for (; *set != '\0'; ++set)
    if (*set == c) return true;
  return false;
}

/// The conversions the formatter knows; any other is copied as it stands and takes no argument.
constexpr bool IsConversion(char c) { return OneOf(c, "diuoxXbcspeEfFgG"); }

constexpr Read ReadOf(char conversion, bool wide) {
  if (conversion == 'c') return Read::kChar;
  if (conversion == 's') return Read::kString;
  if (conversion == 'p') return Read::kPointer;
  if (OneOf(conversion, "eEfFgG")) return Read::kDouble;
  return wide ? Read::kInt64 : Read::kInt32;
}

/// An argument of a formatted point against the read its conversion makes.
constexpr bool TextArgumentFits(Read read, ArgKind kind) {
  using namespace ::korvil::format_error;
  switch (read) {
    case Read::kInt32:
      if (kind != ArgKind::kInteger32)
        integer_conversion_needs_an_integer_of_32_bits_or_less_use_ll_for_64();
      break;
    case Read::kInt64:
      if (kind != ArgKind::kInteger64) ll_conversion_needs_a_64_bit_integer();
      break;
    case Read::kStar:
      if (kind != ArgKind::kInteger32) star_needs_an_int();
      break;
    case Read::kChar:
      if (kind != ArgKind::kInteger32) character_conversion_needs_an_integer_of_32_bits_or_less();
      break;
    case Read::kString:
      if (kind != ArgKind::kString && kind != ArgKind::kNull)
        string_conversion_needs_an_8_bit_string();
      break;
    case Read::kPointer:
      if (kind != ArgKind::kString && kind != ArgKind::kWideString && kind != ArgKind::kPointer &&
          kind != ArgKind::kNull)
        pointer_conversion_needs_a_pointer();
      break;
    case Read::kDouble:
      if (kind != ArgKind::kDouble) floating_conversion_needs_a_double();
      break;
  }
  return true;
}

/// An argument of a value point (a raw integer of one or two slots) against the slots its
/// conversion reads.
constexpr bool ValueArgumentFits(Read read, ArgKind kind) {
  using namespace ::korvil::format_error;
  if (read == Read::kString) value_point_carries_no_string_use_KORVIL_TRACE_TEXT();
  const bool readsTwo = read == Read::kInt64 || read == Read::kDouble;
  if (readsTwo && kind != ArgKind::kInteger64)
    value_point_argument_of_4_bytes_where_conversion_reads_8();
  if (!readsTwo && kind != ArgKind::kInteger32)
    value_point_argument_of_8_bytes_where_conversion_reads_4();
  return true;
}

/// Walks `format` as the formatter does and checks every read against the next of `kinds`.
template <std::size_t N>
constexpr bool CheckFormat(const char* format, const ArgKind (&kinds)[N], std::size_t count,
                           bool valuePoint) {
  using namespace ::korvil::format_error;
  std::size_t next = 0;
  const auto take = [&](Read read) {
    if (next >= count) {
      more_conversions_than_arguments();
      return;
    }
    const ArgKind kind = kinds[next++];
    if (valuePoint)
      ValueArgumentFits(read, kind);
    else
      TextArgumentFits(read, kind);
  };
  const char* f = format;
  while (*f != '\0') {
    if (*f++ != '%') continue;
    if (*f == '%') {
      ++f;
      continue;
    }
    /// A width or precision: digits, or '*' that reads an int.
    const auto number = [&] {
      if (*f == '*') {
        take(Read::kStar);
        ++f;
        return;
      }
      while (*f >= '0' && *f <= '9') ++f;
    };
    while (*f != '\0' && OneOf(*f, "-=0+ #'?")) ++f;
    number();
    if (*f == '.') {
      ++f;
      number();
    }
    int ells = 0;
    while (*f == 'h' || *f == 'l' || *f == 'L') {
      if (*f == 'l') ++ells;
      ++f;
    }
    if (*f == '\0') {
      format_ends_inside_a_conversion();
      break;
    }
    if (!IsConversion(*f)) conversion_unknown_to_the_trace_formatter();
    take(ReadOf(*f, ells >= 2));
    ++f;
  }
  if (next != count) more_arguments_than_conversions();
  return true;
}

template <typename... T>
constexpr bool CheckTextFormat(const char* format, TypeList<T...>) {
  constexpr ArgKind kinds[] = {KindOf<T>()..., ArgKind::kOther};
  return CheckFormat(format, kinds, sizeof...(T), false);
}

template <typename... T>
constexpr bool CheckValueFormat(const char* format, TypeList<T...>) {
  constexpr ArgKind kinds[] = {KindOf<T>()..., ArgKind::kOther};
  return CheckFormat(format, kinds, sizeof...(T), true);
}

}  // namespace korvil::detail

/// The checks as the point macros make them; `format` must be a string literal.
#define KORVIL_CHECK_TEXT_FORMAT_(format, ...)                                               \
  static_assert(::korvil::detail::CheckTextFormat(                                           \
                    format, decltype(::korvil::detail::ArgTypes(__VA_ARGS__)){}),            \
                "the trace formatter would misread this point's arguments (see the korvil::" \
                "format_error function named above)")
#define KORVIL_CHECK_VALUE_FORMAT_(format, ...)                                                  \
  static_assert(::korvil::detail::CheckValueFormat(                                              \
                    format, decltype(::korvil::detail::ArgTypes(__VA_ARGS__)){}),                \
                "a reader would misread this value point's slots (see the korvil::format_error " \
                "function named above)")
