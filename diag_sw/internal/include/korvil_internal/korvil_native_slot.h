// A slot of the system's own thread-local storage (TlsAlloc) on Windows, read the way the
// system's TlsGetValue reads it, without the call: a slot below 64 lies in the calling thread's
// environment block, at a fixed place the segment register points to. Reading it leaves the
// thread's last error alone, which TlsGetValue sets.
#pragma once

#include <cstdint>

namespace korvil::detail {

// Slots the thread environment block holds itself; a higher index lies in a block of its own
// that only TlsGetValue reaches here.
constexpr std::uint32_t kNativeSlots = 64;

// The calling thread's value of slot `index`, which must be below kNativeSlots. Volatile, so that
// it is read again after a call that may have set it.
inline void* NativeSlotValue(std::uint32_t index) {
  void* value;
#if defined(__i386__)
  __asm__ volatile("movl %%fs:0xE10(,%1,4), %0" : "=r"(value) : "r"(index));
#elif defined(__x86_64__)
  __asm__ volatile("movq %%gs:0x1480(,%1,8), %0"
                   : "=r"(value)
                   : "r"(static_cast<std::uintptr_t>(index)));
#else
#error "no thread environment block layout for this processor"
#endif
  return value;
}

}  // namespace korvil::detail
