// A floor's per-thread block on Windows, reached the way the trace facility reaches its threads'
// state there: through a slot of the system's thread-local storage taken when the module is
// loaded, read straight from the thread's environment block below slot 64 and through
// TlsGetValue beyond. This toolchain's `thread_local` and `__thread` are a call per access,
// which the facility does not pay and so neither may its floors. A thread's block is made on its
// first use and kept (a benchmark's threads are few).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "korvil_internal/korvil_native_slot.h"

template <typename T>
class ThreadSlot {
 public:
  ThreadSlot() : slot_(::TlsAlloc()) {
    if (slot_ == TLS_OUT_OF_INDEXES) std::abort();
  }

  // The calling thread's block, or an empty one (never written) before its first Own().
  T& Get() {
    const DWORD slot = slot_;
    void* const value = __builtin_expect(slot < korvil::detail::kNativeSlots, 1)
                            ? korvil::detail::NativeSlotValue(slot)
                            : ::TlsGetValue(slot);
    return value != nullptr ? *static_cast<T*>(value) : empty_;
  }

  // The calling thread's own block, made on a cache line of its own if need be.
  T& Own() {
    T& got = Get();
    if (&got != &empty_) return got;
    void* const block = ::_aligned_malloc(sizeof(T) < 64 ? 64 : sizeof(T), 64);
    if (block == nullptr) std::abort();
    T* const own = new (block) T{};
    ::TlsSetValue(slot_, own);
    return *own;
  }

 private:
  DWORD slot_;
  T empty_{};
};
