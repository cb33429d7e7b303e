// A thread's end on Windows.
//
// With this toolchain, thread-local data (`thread_local`, `__thread`) is emulated: it lives in
// blocks that the threading runtime frees when a thread's function returns, or in its own
// thread-detach notice, before a thread_local object's destructor runs. So the segment a thread
// holds is kept in a slot of the system's thread-local storage instead, which lives as long as
// the thread, and is given back from the slot alone (fromSegment) by this module's TLS callback:
// - at the thread's detach. In an executable (the attach step is a static library here) the
//   loader calls the executable's callbacks after every DLL's thread detach, and this one lies
//   after the C runtime's, which runs the thread_local destructors: nothing of the thread runs
//   after it;
// - at process detach, for the thread that ends the process, where the loader calls it (Wine
//   calls an executable's callbacks at thread attach and detach, but not at process detach).
// The thread that ends the process through exit() still has its own state: an exit handler
// gives its segment back from that (fromState), before the modules' detach notices.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "korvil_thread_end.h"

namespace korvil_attach::detail {
namespace {

std::atomic<DWORD> slot{TLS_OUT_OF_INDEXES};
std::atomic<void (*)()> fromState{nullptr};
std::atomic<void (*)(void*)> fromSegment{nullptr};

// The segment the calling thread held, now no longer held; null when none.
void* TakeHeld() {
  const DWORD index = slot.load(std::memory_order_acquire);
  if (index == TLS_OUT_OF_INDEXES) return nullptr;
  void* const held = ::TlsGetValue(index);
  if (held != nullptr) ::TlsSetValue(index, nullptr);
  return held;
}

void GiveBackFromSegment() {
  void* const held = TakeHeld();
  void (*const end)(void*) = fromSegment.load(std::memory_order_acquire);
  if (held != nullptr && end != nullptr) end(held);
}

void GiveBackAtExit() {
  void (*const end)() = fromState.load(std::memory_order_acquire);
  if (TakeHeld() != nullptr && end != nullptr) end();
}

// The slot, made on the first arm. Without one (the process has none left), a thread's segment
// is not given back at its end.
DWORD Slot() {
  DWORD index = slot.load(std::memory_order_acquire);
  if (index != TLS_OUT_OF_INDEXES) return index;
  const DWORD made = ::TlsAlloc();
  if (made == TLS_OUT_OF_INDEXES) return made;
  if (!slot.compare_exchange_strong(index, made, std::memory_order_acq_rel)) {
    ::TlsFree(made);  // another thread's first arm made one meanwhile
    return index;
  }
  std::atexit(GiveBackAtExit);
  return made;
}

void NTAPI ThreadEndCallback(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH) GiveBackFromSegment();
}

}  // namespace

// In the C runtime's callback list (".CRT$XLA" to ".CRT$XLZ"), after its own entries.
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK korvil_attach_thread_end_callback = ThreadEndCallback;

void ArmThreadEnd(const ThreadEndCalls& calls, void* segment) {
  const DWORD index = Slot();
  if (index == TLS_OUT_OF_INDEXES) return;
  fromState.store(calls.fromState, std::memory_order_release);
  fromSegment.store(calls.fromSegment, std::memory_order_release);
  void* const held = ::TlsGetValue(index);
  if (held == segment) return;
  ::TlsSetValue(index, segment);
  if (held != nullptr) calls.fromSegment(held);
}

void DisarmThreadEnd() {
  const DWORD index = slot.load(std::memory_order_acquire);
  if (index != TLS_OUT_OF_INDEXES) ::TlsSetValue(index, nullptr);
}

}  // namespace korvil_attach::detail
