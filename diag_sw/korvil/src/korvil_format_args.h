// The two argument sources of the formatter. Both offer the same small interface, so the one
// formatting core (a template on the source type) serves the variable-argument entry points and
// the reader of value points alike:
//   u32()  one 32-bit slot (int, unsigned, character, width or precision from '*')
//   u64()  a 64-bit integer ('ll')
//   f64()  a double
//   str()  a string pointer; null means "no string"
//   ptr()  the value of a pointer, for '%p'
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "korvil/korvil_format.h"

namespace korvil::format_detail {

// Arguments from a va_list, as this 64-bit platform passes them: integers as 32 bits, 'll' as
// 64 bits, doubles as doubles, strings and pointers as full pointers. The list is read in place,
// not copied (a list passed to a v-function is spent once it returns); `List` is the type a
// va_list parameter decays to.
template <typename List>
class VaListInPlace {
 public:
  explicit VaListInPlace(List arguments) : list_(arguments) {}

  std::uint32_t u32() { return va_arg(list_, unsigned); }
  std::uint64_t u64() { return va_arg(list_, unsigned long long); }
  double f64() { return va_arg(list_, double); }
  const char* str() { return va_arg(list_, const char*); }
  std::uint64_t ptr() { return reinterpret_cast<std::uintptr_t>(va_arg(list_, void*)); }

 private:
  List list_;
};

// Text that '%s' writes for a slot that holds a non-zero value. A slot holds what was once a
// pointer in the writing process; it is never followed, so the string itself is unknown.
inline constexpr char kSlotStringMarker[] = "<STR>";

// Arguments from the raw 32-bit slots of a value point's entry. A 64-bit integer or a double
// takes two slots, low half first; slots past the end read as 0. '%s' and '%p' take one slot
// each and never dereference it: '%s' gives no string (written as "<NULL>") for 0 and the
// fixed marker above otherwise, '%p' writes the slot's value.
class SlotArgs {
 public:
  SlotArgs(const std::uint32_t* slots, std::size_t count)
      : slots_(slots), count_(slots == nullptr ? 0 : count) {}

  std::uint32_t u32() {
    if (next_ >= count_) return 0;
    return slots_[next_++];
  }
  std::uint64_t u64() {
    const std::uint64_t low = u32();
    const std::uint64_t high = u32();
    return low | (high << 32);
  }
  double f64() {
    const std::uint64_t bits = u64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  const char* str() { return u32() == 0 ? nullptr : kSlotStringMarker; }
  std::uint64_t ptr() { return u32(); }

 private:
  const std::uint32_t* slots_;
  std::size_t count_;
  std::size_t next_ = 0;
};

// Arguments of a compiled format, each in the member of KorvilArg its conversion reads.
class CompiledArgs {
 public:
  explicit CompiledArgs(const KorvilArg* arguments) : next_(arguments) {}

  std::uint32_t u32() { return static_cast<std::uint32_t>(next_++->integer); }
  std::uint64_t u64() { return next_++->integer; }
  double f64() { return next_++->floating; }
  const char* str() { return static_cast<const char*>(next_++->pointer); }
  std::uint64_t ptr() { return reinterpret_cast<std::uintptr_t>(next_++->pointer); }
  // The next argument without reading it, for a fast path that may leave it to the others.
  std::uint32_t peek32() const { return static_cast<std::uint32_t>(next_->integer); }
  const char* peekString() const { return static_cast<const char*>(next_->pointer); }
  void skip() { ++next_; }

 private:
  const KorvilArg* next_;
};

}  // namespace korvil::format_detail
