// The trace instance and the start-up callback.
//
// Process attach and detach come from this library's own constructor and destructor, so they
// run before the initialisers of every library that depends on libkorvil.so and after their
// finalisers. A thread attaches on its first call into the facility (korvil_enter_thread) and
// detaches when it ends, through the destructor of the key `tlsIndex`. A pthread key rather than
// a thread_local object on purpose: a thread_local destructor would keep libkorvil.so loaded
// after dlclose for as long as any thread that ever called in lives (the loading thread among
// them), so an unload would never run the exit sequence when it is asked for. The key is
// deleted at process detach instead, so that a thread ending after the library is gone never
// calls into it.
//
// The number reserved at process attach is held for as long as the library is loaded. Process
// detach gives it back once the exit sequence is done: after a dlclose that is not the end of the
// process, every reload would otherwise leak the lock file's descriptor and take a new number
// until none is left. A destructor cannot tell a dlclose from the end of the process, so at the
// end the number goes too, a moment before the system would drop it; the exit sequence itself
// closes nothing.
//
// A fork's child is a new process attach of its own: the trace locks and the slot lock are held
// across the fork, so that no other thread of the parent holds one in the child; the child's
// copies start unlocked, its text pool free, its thread slots those of the forking thread alone,
// and it reserves an instance number of its own.
#include "korvil/korvil_instance.h"

#include <limits.h>
#include <strings.h>

#include <cstring>

#include "kernel/module_file.h"
#include "korvil/korvil_lock.h"
#include "korvil/korvil_state.h"
#include "korvil_exit_sequence.h"
#include "korvil_instance_number.h"
#include "korvil_internal/korvil_thread_entry.h"
#include "korvil_thread_slots.h"

KorvilInstance korvil_instance;

__thread bool korvil_thread_attached __attribute__((tls_model("initial-exec"))) = false;

namespace {

// Where the instance is in its life. Threads attach only while it is attached.
enum Phase : int { kLoaded = 0, kAttached = 1, kDetached = 2 };
int g_phase = kLoaded;
HINSTANCE g_module = nullptr;
// Without a key (the process ran out of them) no thread can keep a slot: every thread has 0.
bool g_haveKey = false;

int CurrentPhase() { return __atomic_load_n(&g_phase, __ATOMIC_ACQUIRE); }

// The executable's file name as it is, with a trailing ".exe" dropped (a host that keeps the
// name it has on the other platform gets the same instance names), cut to fit.
void ReadProcessName(char (&name)[KORVIL_PROCESS_NAME_SIZE]) {
  char path[PATH_MAX];
  const DWORD length = kernel::GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  const char* slash = std::strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  std::size_t size = std::strlen(base);
  constexpr char kExtension[] = ".exe";
  constexpr std::size_t kExtensionSize = sizeof kExtension - 1;
  if (size > kExtensionSize && strcasecmp(base + size - kExtensionSize, kExtension) == 0)
    size -= kExtensionSize;
  if (size > KORVIL_PROCESS_NAME_SIZE - 1) size = KORVIL_PROCESS_NAME_SIZE - 1;
  std::memcpy(name, base, size);
  name[size] = '\0';
}

// The slot lock and the process's own trace locks, unlocked.
void InitLocks(KorvilInstance& instance) {
  pthread_mutex_init(&instance.slotLock, nullptr);
  for (pthread_mutex_t& lock : instance.lockSection) pthread_mutex_init(&lock, nullptr);
}

void* SlotValue(unsigned slot) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(slot));
}

unsigned CurrentSlot() {
  if (!g_haveKey) return 0;
  return static_cast<unsigned>(
      reinterpret_cast<std::uintptr_t>(pthread_getspecific(korvil_instance.tlsIndex)));
}

void ThreadAttach() {
  KorvilInstance& instance = korvil_instance;
  if (!g_haveKey || CurrentSlot() != 0) return;  // no key, or it has a slot already
  pthread_mutex_lock(&instance.slotLock);
  const unsigned slot = korvil_take_thread_slot(instance.threadSlots);
  pthread_mutex_unlock(&instance.slotLock);
  pthread_setspecific(instance.tlsIndex, SlotValue(slot));
}

void ThreadDetach() {
  KorvilInstance& instance = korvil_instance;
  const unsigned slot = CurrentSlot();
  if (slot == 0) return;
  pthread_mutex_lock(&instance.slotLock);
  korvil_free_thread_slot(instance.threadSlots, slot);
  pthread_mutex_unlock(&instance.slotLock);
  pthread_setspecific(instance.tlsIndex, nullptr);
}

// The key's destructor, at thread exit. The system has already cleared the thread's value, so
// it is put back for the detach to read; the detach clears it again. A thread of slot 0 has a
// null value and is not called at all, which is right: it has nothing to give back.
void ThreadExit(void* value) {
  if (CurrentPhase() != kAttached) return;
  pthread_setspecific(korvil_instance.tlsIndex, value);
  korvil_startup_callback(g_module, KORVIL_REASON_THREAD_DETACH, nullptr);
  korvil_thread_attached = false;
}

// The order in which the fork takes the process's own trace locks: a lock that is taken inside
// another (the string lock inside the module or the point lock) comes after it.
constexpr unsigned kForkLockOrder[KORVIL_LOCK_COUNT] = {
    KORVIL_LOCK_MODULES,   KORVIL_LOCK_POINTS,   KORVIL_LOCK_STRINGS, KORVIL_LOCK_CAPTURE,
    KORVIL_LOCK_TEXT_POOL, KORVIL_LOCK_UNUSED_3, KORVIL_LOCK_UNUSED_5};
// Whether BeforeFork took them, for the handlers after the fork.
bool g_forkLocked = false;

// In mutex mode the locks in use are shared with other processes and stay untouched: a thread of
// this process that holds one at the fork gives it back in the parent, which the child sees.
void BeforeFork() {
  KorvilInstance& instance = korvil_instance;
  g_forkLocked = CurrentPhase() == kAttached;
  if (!g_forkLocked) return;
  for (unsigned number : kForkLockOrder) pthread_mutex_lock(&instance.lockSection[number]);
  pthread_mutex_lock(&instance.slotLock);
}

void AfterForkInParent() {
  KorvilInstance& instance = korvil_instance;
  if (!g_forkLocked) return;
  pthread_mutex_unlock(&instance.slotLock);
  for (unsigned number : kForkLockOrder) pthread_mutex_unlock(&instance.lockSection[number]);
}

void AfterForkInChild() {
  KorvilInstance& instance = korvil_instance;
  if (!g_forkLocked) return;
  InitLocks(instance);
  // Only the forking thread goes on: the pool's other buffers and the other slots are free.
  std::memset(korvil_state.poolInUse, 0, sizeof korvil_state.poolInUse);
  const unsigned slot = CurrentSlot();
  instance.threadSlots = slot != 0 ? std::uint64_t{1} << (slot - 1) : 0;
  // The lock file's descriptor is a copy of the parent's: closing it leaves the parent's lock
  // alone, and the child takes the lowest number nobody holds.
  korvil_give_back_instance_number(instance);
  instance.instanceNumber = 0;
  korvil_reserve_instance_number(instance);
}

void ProcessAttach(HINSTANCE module) {
  KorvilInstance& instance = korvil_instance;
  std::memset(&instance, 0, sizeof instance);
  g_module = module;
  ReadProcessName(instance.processName);
  korvil_reserve_instance_number(instance);
  InitLocks(instance);
  g_haveKey = pthread_key_create(&instance.tlsIndex, ThreadExit) == 0;
  // Once per load, should process attach come a second time by hand; the system unregisters
  // them when the library is unloaded.
  static bool forkHandlers = false;
  if (!forkHandlers)
    forkHandlers = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
  __atomic_store_n(&g_phase, kAttached, __ATOMIC_RELEASE);
  korvil_attach_thread();
}

void ProcessDetach() {
  // From here on no thread takes a slot; the exit sequence's own points may be the first call
  // of the unloading thread.
  const int before = __atomic_exchange_n(&g_phase, kDetached, __ATOMIC_ACQ_REL);
  korvil_exit_sequence();
  // The locks and the slots stay as they are: the process or the library is ending. The key
  // goes, once, so that no thread that ends later calls a destructor that may no longer be
  // mapped, and so does the instance number.
  if (before == kAttached && g_haveKey) pthread_key_delete(korvil_instance.tlsIndex);
  if (before == kAttached) korvil_give_back_instance_number(korvil_instance);
}

__attribute__((constructor(101))) void KorvilLibraryAttach() {
  korvil_startup_callback(kernel::ThisModuleHandle(), KORVIL_REASON_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor(101))) void KorvilLibraryDetach() {
  // Once only, should the callback already have been given process detach by hand.
  if (CurrentPhase() == kAttached)
    korvil_startup_callback(g_module, KORVIL_REASON_PROCESS_DETACH, nullptr);
}

}  // namespace

void korvil_attach_thread() {
  const int phase = CurrentPhase();
  if (phase == kLoaded) return;  // before process attach: try again on the next call
  korvil_thread_attached = true;
  if (phase == kAttached) korvil_startup_callback(g_module, KORVIL_REASON_THREAD_ATTACH, nullptr);
}

void korvil_startup_callback(HINSTANCE module, DWORD reason, void* /*reserved*/) {
  switch (reason) {
    case KORVIL_REASON_PROCESS_ATTACH:
      ProcessAttach(module);
      break;
    case KORVIL_REASON_THREAD_ATTACH:
      if (CurrentPhase() == kAttached) ThreadAttach();
      break;
    case KORVIL_REASON_THREAD_DETACH:
      if (CurrentPhase() == kAttached) ThreadDetach();
      break;
    case KORVIL_REASON_PROCESS_DETACH:
      ProcessDetach();
      break;
    default:
      break;
  }
}

unsigned korvil_thread_slot(void) {
  korvil_enter_thread();
  return CurrentPhase() == kAttached ? CurrentSlot() : 0;
}
