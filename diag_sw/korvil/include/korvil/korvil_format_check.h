/// @file
/// Compile-time check of a trace point's format against the facility's own formatter: its flags
/// (- = 0 + space # ' ?), widths and precisions (digits or '*'), length modifiers (any run of h, l
/// and L, of which only "ll" changes what is read) and conversions (d i u o x X b c s p e E f F g
/// G, and %%), and what each conversion reads: a 32-bit integer, a 64-bit one after "ll", a
/// double, an 8-bit string, a pointer. A call site whose arguments the formatter would misread
/// does not compile; the compiler's message names the fault through a function of
/// korvil::format_error.
///
/// A formatted point (KORVIL_TRACE_TEXT) passes each argument in the member of a KorvilArg that
/// its conversion reads, so each must have the type that conversion reads. A value point
/// (KORVIL_TRACE) stores raw 32-bit slots that a reader formats later, so each argument must take
/// as many slots as its conversion reads, and it carries no string.
///
/// The same walk compiles a formatted point's format into directives (CompileFormat), so that its
/// write at run time only converts the arguments and copies the literal runs between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "korvil/korvil_format.h"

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

/// Widths and precisions beyond any buffer are saturated at this, as the run-time formatter does.
constexpr std::int32_t kFormatNumberCap = 1 << 24;

constexpr std::int32_t ParseFormatNumber(const char*& f) {
  std::int32_t value = 0;
  while (*f >= '0' && *f <= '9') {
    if (value < kFormatNumberCap) value = value * 10 + (*f - '0');
    if (value > kFormatNumberCap) value = kFormatNumberCap;
    ++f;
  }
  return value;
}

/// One conversion as the formatter reads it, from just after its '%' (which is not "%%").
struct Conversion {
  const char* end = nullptr;  ///< past the conversion letter, or at the NUL that cut it short
  std::uint8_t flags = 0;     ///< KORVIL_FORMAT_LEFT ..., '-' and '=' having cancelled what they do
  bool starWidth = false;
  std::int32_t width = -1;
  bool starPrecision = false;
  std::int32_t precision = -1;
  bool wide = false;  ///< "ll"
  char letter = 0;    ///< NUL: the format ended inside the conversion
};

constexpr std::uint8_t FlagOf(char c) {
  switch (c) {
    case '-':
      return KORVIL_FORMAT_LEFT;
    case '=':
      return KORVIL_FORMAT_CENTRE;
    case '0':
      return KORVIL_FORMAT_ZERO;
    case '+':
      return KORVIL_FORMAT_PLUS;
    case ' ':
      return KORVIL_FORMAT_SPACE;
    case '#':
      return KORVIL_FORMAT_ALT;
    case '\'':
      return KORVIL_FORMAT_GROUP;
    default:
      return 0;
  }
}

constexpr Conversion ParseConversion(const char* f) {
  Conversion c;
  for (;; ++f) {
    if (*f == '?') continue;  ///< accepted and ignored
    const std::uint8_t flag = FlagOf(*f);
    if (flag == 0) break;
    c.flags = static_cast<std::uint8_t>(c.flags | flag);
  }
  if (c.flags & KORVIL_FORMAT_LEFT)
    c.flags = static_cast<std::uint8_t>(c.flags & ~KORVIL_FORMAT_CENTRE);
  if (c.flags & (KORVIL_FORMAT_LEFT | KORVIL_FORMAT_CENTRE))
    c.flags = static_cast<std::uint8_t>(c.flags & ~KORVIL_FORMAT_ZERO);
  if (*f == '*') {
    c.starWidth = true;
    ++f;
  } else if (*f >= '0' && *f <= '9') {
    c.width = ParseFormatNumber(f);
  }
  if (*f == '.') {
    ++f;
    if (*f == '*') {
      c.starPrecision = true;
      ++f;
    } else {
      c.precision = ParseFormatNumber(f);
    }
  }
  int ells = 0;
  while (*f == 'h' || *f == 'l' || *f == 'L') {
    if (*f == 'l') ++ells;
    ++f;
  }
  c.wide = ells >= 2;
  c.letter = *f;
  c.end = *f == '\0' ? f : f + 1;
  return c;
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
    const Conversion c = ParseConversion(f);
    if (c.starWidth) take(Read::kStar);
    if (c.starPrecision) take(Read::kStar);
    if (c.letter == '\0') {
      format_ends_inside_a_conversion();
      break;
    }
    if (!IsConversion(c.letter)) conversion_unknown_to_the_trace_formatter();
    take(ReadOf(c.letter, c.wide));
    f = c.end;
  }
  if (next != count) more_arguments_than_conversions();
  return true;
}

/// One argument of a formatted point, in the member of KorvilArg its conversion reads (the format
/// check has matched the two).
template <typename T>
inline KorvilArg TextArg(T value) {
  KorvilArg argument{};
  constexpr ArgKind kind = KindOf<T>();
  if constexpr (kind == ArgKind::kInteger32) {
    argument.integer = static_cast<std::uint32_t>(value);
  } else if constexpr (kind == ArgKind::kInteger64) {
    argument.integer = static_cast<std::uint64_t>(value);
  } else if constexpr (kind == ArgKind::kDouble || kind == ArgKind::kLongDouble) {
    argument.floating = static_cast<double>(value);
  } else if constexpr (std::is_pointer_v<T>) {
    argument.pointer = reinterpret_cast<const void*>(value);
  } else {
    (void)value;  ///< nullptr, or what the check refuses
  }
  return argument;
}

/// A format compiled into the directive list that korvil_format_compiled runs: each directive the
/// literal run before it and one conversion, parsed once, here. "%%" ends a run after its first
/// '%'; a conversion letter the formatter does not know writes nothing and its text begins the next
/// run, so that it is copied as it stands; the last directive (letter NUL) holds the trailing run.
template <std::size_t N>
struct CompiledFormat {
  KorvilDirective directives[N];
  /// Every conversion a plain %d, %i or %u: the call site may write the text itself
  /// (korvil_trace_inline.h), at most `longest` characters.
  bool decimalOnly;
  std::size_t longest;
};

/// The most characters a plain 32-bit %d, %i or %u writes.
constexpr std::size_t kDecimal32Longest = 11;

/// The directives `format` compiles into.
constexpr std::size_t DirectiveCount(const char* format) {
  std::size_t count = 1;
  for (const char* f = format; *f != '\0';) {
    if (*f++ != '%') continue;
    if (*f == '%') {
      ++f;
      ++count;
      continue;
    }
    const Conversion c = ParseConversion(f);
    if (c.letter == '\0') break;
    ++count;
    f = c.end;
  }
  return count;
}

/// Usable at run time too, on a format of at most N directives (DirectiveCount).
template <std::size_t N>
constexpr CompiledFormat<N> CompileFormat(const char* format) {
  CompiledFormat<N> compiled{};
  std::size_t next = 0;
  const char* run = format;  ///< where the current literal run starts
  const auto close = [&](const char* runEnd, const Conversion* c) {
    KorvilDirective& d = compiled.directives[next < N - 1 ? next : N - 1];
    ++next;
    d.literalOffset = static_cast<std::uint32_t>(run - format);
    d.literalLength = static_cast<std::uint32_t>(runEnd - run);
    if (c == nullptr) return;
    d.flags = c->flags;
    d.width = c->starWidth ? KORVIL_FORMAT_FROM_ARGUMENT : c->width;
    d.precision = c->starPrecision ? KORVIL_FORMAT_FROM_ARGUMENT : c->precision;
    d.wide = c->wide ? 1 : 0;
    d.conversion = c->letter;
    d.plain = c->flags == 0 && !c->starWidth && c->width < 0 && !c->starPrecision &&
                      c->precision < 0 && !c->wide
                  ? 1
                  : 0;
  };
  const char* f = format;
  while (*f != '\0') {
    if (*f != '%') {
      ++f;
      continue;
    }
    const char* const start = f++;
    if (*f == '%') {
      close(f, nullptr);                               ///< the run keeps the first '%'
      compiled.directives[next - 1].conversion = '%';  ///< writes nothing; the list goes on
      run = ++f;
      continue;
    }
    const Conversion c = ParseConversion(f);
    if (c.letter == '\0') {  // an unfinished conversion is dropped
      f = start;
      break;
    }
    close(start, &c);
    f = c.end;
    run = IsConversion(c.letter) ? f : start;
  }
  close(f, nullptr);
  compiled.decimalOnly = true;
  compiled.longest = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const KorvilDirective& d = compiled.directives[i];
    compiled.longest += d.literalLength;
    if (d.conversion == '\0' || d.conversion == '%') continue;
    compiled.longest += kDecimal32Longest;
    if (d.plain == 0 || !OneOf(d.conversion, "diu")) compiled.decimalOnly = false;
  }
  return compiled;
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
