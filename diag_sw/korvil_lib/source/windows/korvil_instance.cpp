// The trace instance and the start-up callback on Windows.
//
// The callback is the module's thread-local-storage callback: its pointer lies in the section
// ".CRT$XLB", between the start (".CRT$XLA") and the end (".CRT$XLZ") of the list the C runtime
// hands the loader, ahead of the runtime's own entry (".CRT$XLC"). The loader calls it with the
// module handle and the reason before the library's entry at process attach, and for every
// thread that starts or ends while the module is loaded. It therefore runs before the module's
// C++ initialisers: it uses plain data and the system's calls alone.
//
// A thread that was running before the module was loaded never gets a thread attach; it attaches
// on its first call into the facility (korvil_enter_thread), as on POSIX.
#include <cstring>

#include "kernel/module_file.h"
#include "korvil/korvil_instance.h"
#include "korvil/korvil_lock.h"
#include "korvil_exit_sequence.h"
#include "korvil_instance_number.h"
#include "korvil_internal/korvil_thread_entry.h"
#include "korvil_thread_slots.h"

KorvilInstance korvil_instance;

namespace {

constexpr DWORD kSpinCount = 4000;
constexpr DWORD kExecutableNameCapacity = 260;

enum Phase : LONG { kLoaded = 0, kAttached = 1, kDetached = 2 };
LONG g_phase = kLoaded;
HINSTANCE g_module = nullptr;
// Without an index (the process ran out of them) no thread can keep a slot: every thread has 0.
bool g_haveIndex = false;

LONG CurrentPhase() { return ::InterlockedCompareExchange(&g_phase, 0, 0); }

// The executable's file name without its folder (up to the last backslash) and without its
// extension (from the last dot of the rest on), cut to fit.
void ReadProcessName(char (&name)[KORVIL_PROCESS_NAME_SIZE]) {
  char path[kExecutableNameCapacity + 1];
  const DWORD length = kernel::GetModuleFileNameA(nullptr, path, kExecutableNameCapacity);
  if (length == 0 || length >= kExecutableNameCapacity) return;
  const char* backslash = std::strrchr(path, '\\');
  const char* base = backslash != nullptr ? backslash + 1 : path;
  std::size_t size = std::strlen(base);
  if (const char* dot = std::strrchr(base, '.')) size = static_cast<std::size_t>(dot - base);
  if (size > KORVIL_PROCESS_NAME_SIZE - 1) size = KORVIL_PROCESS_NAME_SIZE - 1;
  std::memcpy(name, base, size);
  name[size] = '\0';
}

void* SlotValue(unsigned slot) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(slot));
}

unsigned CurrentSlot() {
  if (!g_haveIndex) return 0;
  return static_cast<unsigned>(
      reinterpret_cast<std::uintptr_t>(::TlsGetValue(korvil_instance.tlsIndex)));
}

void ThreadAttach() {
  KorvilInstance& instance = korvil_instance;
  korvil_thread_state_attach();
  if (!g_haveIndex || CurrentSlot() != 0) return;  // no index, or it has a slot already
  ::EnterCriticalSection(&instance.slotLock);
  const unsigned slot = korvil_take_thread_slot(instance.threadSlots);
  ::LeaveCriticalSection(&instance.slotLock);
  ::TlsSetValue(instance.tlsIndex, SlotValue(slot));
}

// The thread's state goes too: a call of the thread after this one (from a thread-local
// destructor that runs later) finds it detached, and takes no slot again.
void ThreadDetach() {
  KorvilInstance& instance = korvil_instance;
  const unsigned slot = CurrentSlot();
  if (slot != 0) {
    ::EnterCriticalSection(&instance.slotLock);
    korvil_free_thread_slot(instance.threadSlots, slot);
    ::LeaveCriticalSection(&instance.slotLock);
    ::TlsSetValue(instance.tlsIndex, nullptr);
  }
  korvil_thread_state_end();
}

void ProcessAttach(HINSTANCE module) {
  KorvilInstance& instance = korvil_instance;
  std::memset(&instance, 0, sizeof instance);
  g_module = module;
  ReadProcessName(instance.processName);
  korvil_reserve_instance_number(instance);
  ::InitializeCriticalSectionAndSpinCount(&instance.slotLock, kSpinCount);
  for (CRITICAL_SECTION& lock : instance.lockSection)
    ::InitializeCriticalSectionAndSpinCount(&lock, kSpinCount);
  instance.tlsIndex = ::TlsAlloc();
  g_haveIndex = instance.tlsIndex != TLS_OUT_OF_INDEXES;
  korvil_thread_state_start();
  ::InterlockedExchange(&g_phase, kAttached);
  ThreadAttach();
}

void ProcessDetach() {
  const LONG before = ::InterlockedExchange(&g_phase, kDetached);
  korvil_exit_sequence();
  // When this is an unload rather than the end of the process, the number is given back and the
  // index and the threads' states freed, so that a module loaded again starts afresh. At the end of
  // the process the system would drop them a moment later.
  if (before == kAttached) {
    korvil_thread_state_stop();
    if (g_haveIndex) ::TlsFree(korvil_instance.tlsIndex);
    g_haveIndex = false;
    korvil_give_back_instance_number(korvil_instance);
  }
}

void NTAPI KorvilTlsCallback(PVOID module, DWORD reason, PVOID reserved) {
  korvil_startup_callback(static_cast<HINSTANCE>(module), reason, reserved);
}

}  // namespace

// The loader reads the callback list through the module's TLS directory, which the C runtime
// provides; the pointer is kept even though nothing refers to it.
extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK korvil_tls_callback = KorvilTlsCallback;

void korvil_attach_thread() {
  const LONG phase = CurrentPhase();
  if (phase == kLoaded) return;  // before process attach: try again on the next call
  korvil_thread_state_attach();
  if (phase == kAttached) korvil_startup_callback(g_module, KORVIL_REASON_THREAD_ATTACH, nullptr);
}

void korvil_startup_callback(HINSTANCE module, DWORD reason, void* /*reserved*/) {
  switch (reason) {
    case KORVIL_REASON_PROCESS_ATTACH:
      // Once per load, should process attach come a second time by hand.
      if (CurrentPhase() != kAttached) ProcessAttach(module);
      break;
    case KORVIL_REASON_THREAD_ATTACH:
      if (CurrentPhase() == kAttached) ThreadAttach();
      break;
    case KORVIL_REASON_THREAD_DETACH:
      if (CurrentPhase() == kAttached) ThreadDetach();
      break;
    case KORVIL_REASON_PROCESS_DETACH:
      if (CurrentPhase() == kAttached) ProcessDetach();
      break;
    default:
      break;
  }
}

unsigned korvil_thread_slot(void) {
  korvil_enter_thread();
  return CurrentPhase() == kAttached ? CurrentSlot() : 0;
}
