// How the emit path reaches the calling thread's own trace state: its bump window
// (korvil/korvil_bump.h) and whether the thread is attached to the trace instance.
//
// On POSIX both are static TLS of libkorvil.so (initial-exec: one load from the thread pointer).
//
// On Windows this toolchain emulates `thread_local` and `__thread` with a call per access, so
// the state lies in a block of the facility's own per thread instead, reached through one slot
// of the system's thread-local storage that the instance takes at process attach, before any
// point can run (korvil_thread_state.cpp). The slot holds null while the thread is not
// attached, its block once it is, and, once the thread has detached, the shared empty state: a
// thread still calling in then (from a thread-local destructor that runs after the detach) counts
// as attached and takes no new slot, and its entries go through the allocator into a window of
// emulated TLS. Without a slot of its own (none free), every thread's state is of emulated TLS.
#pragma once

#include "korvil/korvil_bump.h"

#ifdef _WIN32

#include "korvil_internal/korvil_native_slot.h"

/// A thread's trace state on Windows.
struct KorvilThreadState {
  KorvilBumpWindow window;  ///< first: the state's address is its window's
};

namespace korvil::detail {

// The facility's slot; kNoThreadStateSlot before process attach, after the unload, or when the
// process had none free.
constexpr std::uint32_t kNoThreadStateSlot = 0xFFFFFFFFu;
extern std::uint32_t threadStateSlot;
// The state of a thread that has none of its own: its window is empty and never written.
extern KorvilThreadState noThreadState;

// The state where the slot is beyond the thread environment block's or there is none.
KorvilThreadState* ThreadStateBeyond();

// The calling thread's state; null while it is not attached.
inline KorvilThreadState* ThreadState() {
  const std::uint32_t slot = __atomic_load_n(&threadStateSlot, __ATOMIC_RELAXED);
  if (__builtin_expect(slot < kNativeSlots, 1))
    return static_cast<KorvilThreadState*>(NativeSlotValue(slot));
  return ThreadStateBeyond();
}

inline bool ThreadAttached() { return ThreadState() != nullptr; }

// The window the emit path takes entries from: empty while the thread has none of its own.
inline KorvilBumpWindow& ThreadWindow() {
  KorvilThreadState* const state = ThreadState();
  return (state != nullptr ? state : &noThreadState)->window;
}

// The window the allocator fills: the thread's own, the thread attached first if need be.
KorvilBumpWindow& ThreadWindowToFill();

}  // namespace korvil::detail

// The calling thread is attached: its state is made unless it has one.
void korvil_thread_state_attach();
// The calling thread ends: its state is freed.
void korvil_thread_state_end();
// At process attach, before any thread attaches: the slot. At process detach, once the exit
// sequence is done: every thread's state and the slot go.
void korvil_thread_state_start();
void korvil_thread_state_stop();

#else

extern __thread bool korvil_thread_attached __attribute__((tls_model("initial-exec")));

namespace korvil::detail {

extern __thread KorvilBumpWindow threadWindow
    __attribute__((tls_model("initial-exec"), visibility("hidden")));

inline bool ThreadAttached() { return korvil_thread_attached; }
inline KorvilBumpWindow& ThreadWindow() { return threadWindow; }
inline KorvilBumpWindow& ThreadWindowToFill() { return threadWindow; }

}  // namespace korvil::detail

#endif
