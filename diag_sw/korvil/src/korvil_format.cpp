// The facility's printf-like formatter. One core, a template on the argument source, walks the
// format and writes straight into the destination, never past its size; numbers are built in
// small work areas on the stack and padding is written in blocks. Nothing is allocated.
#include "korvil/korvil_format.h"

#include "korvil/korvil_format_check.h"

#include <climits>
#include <cstring>

#include "korvil/korvil_format_digits.h"
#include "korvil_format_args.h"
#include "korvil_format_float.h"

namespace korvil::format_detail {
namespace {

using korvil::detail::Decimal32Digits;
using korvil::detail::DecimalDigits;
using korvil::detail::kDigitPairs;
using korvil::detail::WriteDecimal32;

enum Flag : unsigned {
  kLeft = KORVIL_FORMAT_LEFT,
  kCentre = KORVIL_FORMAT_CENTRE,
  kZero = KORVIL_FORMAT_ZERO,
  kPlus = KORVIL_FORMAT_PLUS,
  kSpace = KORVIL_FORMAT_SPACE,
  kAlt = KORVIL_FORMAT_ALT,
  kGroup = KORVIL_FORMAT_GROUP,
};

struct Spec {
  unsigned flags = 0;
  int width = -1;
  int precision = -1;
  bool wide = false;  // 'll'
};

// Widths and precisions beyond any buffer are saturated here rather than overflowing; the compile
// step saturates as this does.
constexpr int kNumberCap = 1 << 24;
static_assert(kNumberCap == korvil::detail::kFormatNumberCap);

// Room for 64 binary digits and their 15 separators.
constexpr int kIntegerArea = 84;

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

int ParseNumber(const char*& f) {
  int value = 0;
  while (*f >= '0' && *f <= '9') {
    if (value < kNumberCap) value = value * 10 + (*f - '0');
    if (value > kNumberCap) value = kNumberCap;
    ++f;
  }
  return value;
}

// Most texts copied here are a few characters long: fixed-size moves beat a library call.
inline void CopyShort(char* to, const char* from, std::size_t count) {
  if (count >= 8) {
    if (count > 16) {
      if (count > 32) {
        std::memcpy(to, from, count);
        return;
      }
      char head[16];
      char tail[16];
      std::memcpy(head, from, 16);
      std::memcpy(tail, from + count - 16, 16);
      std::memcpy(to, head, 16);
      std::memcpy(to + count - 16, tail, 16);
      return;
    }
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

// The part of the destination not yet written, the byte for the NUL excluded.
class Output {
 public:
  Output(char* begin, char* last) : pos_(begin), last_(last) {}

  std::size_t room() const { return static_cast<std::size_t>(last_ - pos_); }
  char* pos() const { return pos_; }
  char* last() const { return last_; }

  // Callers never pass more than room().
  void put(char c) { *pos_++ = c; }
  void fill(char c, std::size_t count) {
    if (count == 0) return;
    if (count <= 8) {
      for (std::size_t i = 0; i < count; ++i) pos_[i] = c;
    } else {
      std::memset(pos_, c, count);
    }
    pos_ += count;
  }
  void copy(const char* from, std::size_t count) {
    CopyShort(pos_, from, count);
    pos_ += count;
  }
  void advance(std::size_t count) { pos_ += count; }

 private:
  char* pos_;
  char* last_;
};

std::size_t CutWidth(int width, std::size_t room) {
  if (width <= 0) return 0;
  const auto w = static_cast<std::size_t>(width);
  return w < room ? w : room;
}

// How much of `pad` goes before the text: all of it (right-justified), none (`-`) or the
// smaller half (`=`).
std::size_t PaddingBefore(std::size_t pad, unsigned flags) {
  if (flags & kLeft) return 0;
  if (flags & kCentre) return pad / 2;
  return pad;
}

// Writes `count` characters with space padding up to `width` (already cut to the room),
// placed right, left (`-`) or centred (`=`).
void WritePadded(Output& out, const char* text, std::size_t count, std::size_t width,
                 unsigned flags) {
  const std::size_t pad = width > count ? width - count : 0;
  const std::size_t before = PaddingBefore(pad, flags);
  out.fill(' ', before);
  out.copy(text, count);
  out.fill(' ', pad - before);
}

// Digits of `value` in `radix`, built backwards so that they end at `end`. With grouping a
// separator follows every group (3 decimal digits, else 4) when more digits follow: ':' for
// hexadecimal, '\'' otherwise.
char* IntegerDigits(char* end, std::uint64_t value, unsigned radix, bool upper, bool grouped) {
  char* p = end;
  const char* digits = upper ? kUpperDigits : kLowerDigits;
  if (!grouped) {
    if (radix == 10) {
      if (value <= UINT32_MAX) return Decimal32Digits(p, static_cast<std::uint32_t>(value));
      do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value != 0);
      return p;
    }
    const unsigned shift = radix == 16 ? 4 : radix == 8 ? 3 : 1;
    const unsigned mask = radix - 1;
    do {
      *--p = digits[value & mask];
      value >>= shift;
    } while (value != 0);
    return p;
  }
  const unsigned group = radix == 10 ? 3 : 4;
  const char separator = radix == 16 ? ':' : '\'';
  unsigned inGroup = 0;
  for (;;) {
    *--p = digits[value % radix];
    value /= radix;
    if (value == 0) break;
    if (++inGroup == group) {
      *--p = separator;
      inGroup = 0;
    }
  }
  return p;
}

// Number of characters that `digits` digits take, separators included.
std::size_t GroupedLength(std::size_t digits, bool grouped, std::size_t group) {
  if (!grouped || digits == 0) return digits;
  return digits + (digits - 1) / group;
}

// A plain %d or %u (no flag, width or precision) that fits: its sign and digits, written where
// they go. False leaves it to WriteInteger.
inline bool WritePlainDecimal(Output& out, std::uint64_t value, bool negative, const Spec& spec) {
  if (spec.flags != 0 || spec.width > 0 || spec.precision >= 0) return false;
  const std::size_t length = DecimalDigits(value) + (negative ? 1 : 0);
  if (length > out.room()) return false;
  char* at = out.pos();
  if (negative) *at = '-';
  IntegerDigits(at + length, value, 10, false, false);
  out.advance(length);
  return true;
}

void WriteInteger(Output& out, std::uint64_t value, bool negative, unsigned radix, bool upper,
                  const Spec& spec) {
  const unsigned flags = spec.flags;
  const std::size_t room = out.room();
  if (value == 0 && spec.precision == 0) return;

  char sign = 0;
  if (negative) {
    sign = '-';
  } else if (flags & kPlus) {
    sign = '+';
  } else if (flags & kSpace) {
    sign = ' ';
  }
  const std::size_t signLength = sign != 0 ? 1 : 0;
  std::size_t prefixLength = 0;
  if ((flags & kAlt) && value != 0) {
    if (radix == 8 || radix == 2) prefixLength = 1;
    if (radix == 16) prefixLength = 2;
  }
  if (signLength + prefixLength > room) prefixLength = 0;
  const std::size_t available = room - signLength - prefixLength;

  const bool grouped = (flags & kGroup) != 0;
  const std::size_t group = radix == 10 ? 3 : 4;
  const std::size_t period = group + 1;  // a group and its separator
  char area[kIntegerArea];
  char* const areaEnd = area + kIntegerArea;
  const char* text = IntegerDigits(areaEnd, value, radix, upper, grouped);
  const auto textLength = static_cast<std::size_t>(areaEnd - text);
  const std::size_t digitCount = grouped ? textLength - (textLength - 1) / period : textLength;

  // The digit field: the digits, preceded by the zeros of the precision and of '0' padding,
  // which are grouped like digits. Characters count from the right; position k holds a
  // separator when (k + 1) is a multiple of the period.
  std::size_t precision = spec.precision < 0 ? 0 : static_cast<std::size_t>(spec.precision);
  if (precision > room) precision = room;
  std::size_t field = textLength;
  if (precision > digitCount) field = GroupedLength(precision, grouped, group);
  const std::size_t width = CutWidth(spec.width, room);
  if ((flags & kZero) && width > signLength + prefixLength) {
    std::size_t target = width - signLength - prefixLength;
    // A field never starts with a separator; a width that would need one gets a space.
    if (grouped && target % period == 0) --target;
    if (target > field) field = target;
  }
  if (field > available) {
    field = available;
    if (grouped && field > 0 && field % period == 0) --field;
  }

  const std::size_t length = signLength + prefixLength + field;
  const std::size_t pad = width > length ? width - length : 0;
  const std::size_t before = PaddingBefore(pad, flags);
  out.fill(' ', before);
  if (sign != 0) out.put(sign);
  if (prefixLength != 0) {
    out.put('0');
    if (prefixLength == 2) out.put(upper ? 'X' : 'x');
  }
  const std::size_t shown = field < textLength ? field : textLength;
  const std::size_t zeros = field - shown;
  if (!grouped) {
    out.fill('0', zeros);
  } else {
    char* p = out.pos();
    for (std::size_t k = field; k > shown; --k) {
      *p++ = (k % period == 0) ? (radix == 16 ? ':' : '\'') : '0';
    }
    out.advance(zeros);
  }
  out.copy(text + (textLength - shown), shown);
  out.fill(' ', pad - before);
}

void WriteFloat(Output& out, double value, char conversion, const Spec& spec) {
  FloatText text;
  bool negative = false;
  bool special = false;
  BuildFloat(value, conversion, spec.precision, (spec.flags & kAlt) != 0, text, &negative,
             &special);
  char sign = 0;
  if (negative) {
    sign = '-';
  } else if (special || (spec.flags & kPlus)) {
    sign = '+';
  } else if (spec.flags & kSpace) {
    sign = ' ';
  }
  const std::size_t room = out.room();
  const std::size_t signLength = sign != 0 ? 1 : 0;
  std::size_t count = static_cast<std::size_t>(text.size());
  if (count > room - signLength) count = room - signLength;
  const std::size_t width = CutWidth(spec.width, room);
  const std::size_t length = signLength + count;
  const std::size_t pad = width > length ? width - length : 0;
  if (spec.flags & kLeft) {
    if (sign != 0) out.put(sign);
    out.copy(text.data(), count);
    out.fill(' ', pad);
  } else if (spec.flags & kZero) {
    if (sign != 0) out.put(sign);
    out.fill('0', pad);
    out.copy(text.data(), count);
  } else {
    out.fill(' ', pad);
    if (sign != 0) out.put(sign);
    out.copy(text.data(), count);
  }
}

// Copies the literal text at `f` up to the next '%' or NUL, or until `p` reaches `last`; returns
// where it stopped in the format.
const char* CopyLiteral(const char* f, char*& p, char* last) {
  const char* const stop = f + std::strcspn(f, "%");
  std::size_t count = static_cast<std::size_t>(stop - f);
  const auto room = static_cast<std::size_t>(last - p);
  if (count > room) count = room;
  std::memcpy(p, f, count);
  p += count;
  return f + count;
}

// Writes one conversion of `spec`, reading its value from `args`; false for a conversion the
// formatter does not know, which reads and writes nothing.
template <class Args>
[[gnu::always_inline]] inline bool WriteConversion(Output& out, Spec& spec, char conversion,
                                                   Args& args) {
  switch (conversion) {
    case 'd':
    case 'i': {
      const std::int64_t v =
          spec.wide ? static_cast<std::int64_t>(args.u64()) : static_cast<std::int32_t>(args.u32());
      const bool negative = v < 0;
      const std::uint64_t magnitude =
          negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      if (!WritePlainDecimal(out, magnitude, negative, spec))
        WriteInteger(out, magnitude, negative, 10, false, spec);
      return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'b': {
      const std::uint64_t v = spec.wide ? args.u64() : args.u32();
      if (conversion == 'u' && WritePlainDecimal(out, v, false, spec)) return true;
      const unsigned radix = conversion == 'u'   ? 10
                             : conversion == 'o' ? 8
                             : conversion == 'b' ? 2
                                                 : 16;
      WriteInteger(out, v, false, radix, conversion == 'X', spec);
      return true;
    }
    case 'p': {
      const std::uint64_t v = args.ptr();
      if (spec.width < 0 && spec.precision < 8) spec.precision = 8;
      WriteInteger(out, v, false, 16, false, spec);
      return true;
    }
    case 'c': {
      const char c = static_cast<char>(args.u32() & 0xFFu);
      WritePadded(out, &c, 1, CutWidth(spec.width, out.room()), spec.flags);
      return true;
    }
    case 's': {
      const char* s = args.str();
      if (s == nullptr) s = "<NULL>";
      std::size_t limit = out.room();
      if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < limit) {
        limit = static_cast<std::size_t>(spec.precision);
      }
      WritePadded(out, s, strnlen(s, limit), CutWidth(spec.width, out.room()), spec.flags);
      return true;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      WriteFloat(out, args.f64(), conversion, spec);
      return true;
    default:
      return false;
  }
}

template <class Args>
int Format(char* destination, std::size_t size, const char* format, Args& args) {
  if (size == 0 || destination == nullptr) return 0;
  if (size > static_cast<std::size_t>(INT_MAX)) size = static_cast<std::size_t>(INT_MAX);
  Output out(destination, destination + size - 1);
  const char* f = format == nullptr ? "" : format;

  while (*f != '\0') {
    if (out.room() < 1) {
      *out.last() = '\0';
      return static_cast<int>(size - 1);
    }
    if (*f != '%') {
      char* p = out.pos();
      f = CopyLiteral(f, p, out.last());
      out.advance(static_cast<std::size_t>(p - out.pos()));
      continue;
    }
    const char* const start = f++;
    if (*f == '%') {
      out.put('%');
      ++f;
      continue;
    }

    Spec spec;
    for (;; ++f) {
      unsigned flag = 0;
      switch (*f) {
        case '-':
          flag = kLeft;
          break;
        case '=':
          flag = kCentre;
          break;
        case '0':
          flag = kZero;
          break;
        case '+':
          flag = kPlus;
          break;
        case ' ':
          flag = kSpace;
          break;
        case '#':
          flag = kAlt;
          break;
        case '\'':
          flag = kGroup;
          break;
        case '?':
          continue;
        default:
          break;
      }
      if (flag == 0) break;
      spec.flags |= flag;
    }
    if (spec.flags & kLeft) spec.flags &= ~kCentre;
    if (spec.flags & (kLeft | kCentre)) spec.flags &= ~kZero;

    if (*f == '*') {
      const auto w = static_cast<std::int32_t>(args.u32());
      spec.width = w < 0 ? -1 : (w > kNumberCap ? kNumberCap : w);
      ++f;
    } else if (*f >= '0' && *f <= '9') {
      spec.width = ParseNumber(f);
    }
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        const auto p = static_cast<std::int32_t>(args.u32());
        spec.precision = p < 0 ? -1 : (p > kNumberCap ? kNumberCap : p);
        ++f;
      } else {
        spec.precision = ParseNumber(f);
      }
    }
    int ells = 0;
    while (*f == 'h' || *f == 'l' || *f == 'L') {
      if (*f == 'l') ++ells;
      ++f;
    }
    spec.wide = ells >= 2;

    const char conversion = *f;
    if (conversion == '\0') break;  // an unfinished conversion is dropped
    ++f;
    if (!WriteConversion(out, spec, conversion, args)) {
      // Unknown conversion: the whole directive is copied as it stands.
      std::size_t count = static_cast<std::size_t>(f - start);
      if (count > out.room()) count = out.room();
      out.copy(start, count);
    }
  }
  *out.pos() = '\0';
  return static_cast<int>(out.pos() - destination);
}

// A width or precision that a compiled directive reads from its arguments, as Format reads one.
template <class Args>
int FromArgument(std::int32_t given, Args& args) {
  if (given != KORVIL_FORMAT_FROM_ARGUMENT) return given;
  const auto v = static_cast<std::int32_t>(args.u32());
  return v < 0 ? -1 : (v > kNumberCap ? kNumberCap : v);
}

// A plain %d, %i, %u or %s of a compiled format (no flag, width or precision) that fits, written
// where it goes; false (nothing read) leaves it to WriteConversion.
[[gnu::always_inline]] inline bool WritePlain(Output& out, char conversion, CompiledArgs& args) {
  if (conversion == 'd' || conversion == 'i' || conversion == 'u') {
    const std::uint32_t value = args.peek32();
    const bool isSigned = conversion != 'u';
    const bool negative = isSigned && static_cast<std::int32_t>(value) < 0;
    const std::size_t length = DecimalDigits(negative ? 0 - value : value) + (negative ? 1 : 0);
    if (length > out.room()) return false;
    args.skip();
    out.advance(static_cast<std::size_t>(WriteDecimal32(out.pos(), value, isSigned) - out.pos()));
    return true;
  }
  if (conversion == 's') {
    const char* s = args.peekString();
    if (s == nullptr) return false;
    args.skip();
    out.copy(s, strnlen(s, out.room()));
    return true;
  }
  return false;
}

// The formatter on a compiled format: the same output as Format, with the parsing done.
int FormatCompiled(char* destination, std::size_t size, const char* format,
                   const KorvilDirective* directive, CompiledArgs& args) {
  if (size == 0 || destination == nullptr) return 0;
  if (size > static_cast<std::size_t>(INT_MAX)) size = static_cast<std::size_t>(INT_MAX);
  Output out(destination, destination + size - 1);
  for (;; ++directive) {
    std::size_t count = directive->literalLength;
    if (count != 0) {
      if (out.room() < 1) break;
      if (count > out.room()) count = out.room();
      out.copy(format + directive->literalOffset, count);
    }
    const char conversion = directive->conversion;
    if (conversion == '\0') break;
    if (out.room() < 1) break;
    if (directive->plain != 0 && WritePlain(out, conversion, args)) continue;
    Spec spec;
    spec.flags = directive->flags;
    spec.width = FromArgument(directive->width, args);
    spec.precision = FromArgument(directive->precision, args);
    spec.wide = directive->wide != 0;
    WriteConversion(out, spec, conversion, args);  // an unknown one's text is the next run
  }
  *out.pos() = '\0';
  return static_cast<int>(out.pos() - destination);
}

}  // namespace
}  // namespace korvil::format_detail

extern "C" {

int korvil_vsnprintf(char* destination, std::size_t size, const char* format, va_list arguments) {
  korvil::format_detail::VaListInPlace<decltype(arguments)> args(arguments);
  return korvil::format_detail::Format(destination, size, format, args);
}

int korvil_snprintf(char* destination, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = korvil_vsnprintf(destination, size, format, arguments);
  va_end(arguments);
  return written;
}

int korvil_format_compiled(char* destination, std::size_t size, const char* format,
                           const KorvilDirective* directives, const KorvilArg* arguments) {
  korvil::format_detail::CompiledArgs args(arguments);
  return korvil::format_detail::FormatCompiled(destination, size, format, directives, args);
}

int korvil_format_slots(char* destination, std::size_t size, const char* format,
                        const std::uint32_t* slots, std::size_t slotCount) {
  korvil::format_detail::SlotArgs args(slots, slotCount);
  return korvil::format_detail::Format(destination, size, format, args);
}
}
