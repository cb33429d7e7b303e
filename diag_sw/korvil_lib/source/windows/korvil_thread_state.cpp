// Each thread's trace state on Windows (korvil_internal/korvil_thread_state.h): a block of the
// facility's own, zeroed, on a cache line of its own (the window is written by every entry of its
// thread and by no other thread), reached through the facility's slot of the system's
// thread-local storage. The instance takes the slot at process attach, makes a thread's block at
// its attach and frees it at its detach, and frees every block left and the slot at process
// detach, so that an unload leaves nothing behind. The blocks are listed for that.
//
// Parts of it run in the module's TLS callback, before the C runtime is set up: they use plain
// data and the system's calls alone. They keep the thread's last error as they found it, as a
// call that only reads thread-local storage would.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "korvil_internal/korvil_thread_entry.h"
#include "korvil_internal/korvil_thread_state.h"

namespace korvil::detail {

std::uint32_t threadStateSlot = kNoThreadStateSlot;
KorvilThreadState noThreadState;

}  // namespace korvil::detail

namespace {

using korvil::detail::kNoThreadStateSlot;
using korvil::detail::noThreadState;
using korvil::detail::ThreadState;
using korvil::detail::threadStateSlot;

constexpr std::size_t kLine = 64;

struct alignas(kLine) Block {
  KorvilThreadState state;  // first: a block's address is its state's
  Block* previous;
  Block* next;
  void* allocation;  // what HeapAlloc gave, which the block lies in
};
static_assert(offsetof(Block, state) == 0);

CRITICAL_SECTION listLock;
Block* blocks = nullptr;

// Without a slot of the facility's own, the state is of emulated TLS; so it is for a thread that
// calls in after its detach.
struct Emulated {
  KorvilThreadState state;
  bool attached;
};
thread_local Emulated emulated;

std::uint32_t Slot() { return __atomic_load_n(&threadStateSlot, __ATOMIC_RELAXED); }

Block* NewBlock() {
  void* const allocation = ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Block) + kLine);
  if (allocation == nullptr) return nullptr;
  const auto at = (reinterpret_cast<std::uintptr_t>(allocation) + kLine - 1) & ~(kLine - 1);
  auto* const block = reinterpret_cast<Block*>(at);
  block->allocation = allocation;
  ::EnterCriticalSection(&listLock);
  block->next = blocks;
  if (blocks != nullptr) blocks->previous = block;
  blocks = block;
  ::LeaveCriticalSection(&listLock);
  return block;
}

void FreeBlock(Block* block) {
  ::EnterCriticalSection(&listLock);
  if (block->previous != nullptr) block->previous->next = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  if (blocks == block) blocks = block->next;
  ::LeaveCriticalSection(&listLock);
  ::HeapFree(::GetProcessHeap(), 0, block->allocation);
}

// The calling thread's own block, or null.
Block* OwnBlock() {
  KorvilThreadState* const state = ThreadState();
  if (state == nullptr || state == &noThreadState) return nullptr;
  return reinterpret_cast<Block*>(state);
}

}  // namespace

namespace korvil::detail {

KorvilThreadState* ThreadStateBeyond() {
  const std::uint32_t slot = Slot();
  if (slot != kNoThreadStateSlot) {
    const DWORD error = ::GetLastError();
    void* const value = ::TlsGetValue(slot);
    ::SetLastError(error);
    return static_cast<KorvilThreadState*>(value);
  }
  return emulated.attached ? &emulated.state : nullptr;
}

KorvilBumpWindow& ThreadWindowToFill() {
  if (ThreadState() == nullptr) korvil_enter_thread();
  if (Block* const block = OwnBlock()) return block->state.window;
  return emulated.state.window;
}

}  // namespace korvil::detail

void korvil_thread_state_attach() {
  const std::uint32_t slot = Slot();
  if (slot == kNoThreadStateSlot) {
    emulated.attached = true;
    return;
  }
  if (OwnBlock() != nullptr) return;
  const DWORD error = ::GetLastError();
  Block* const block = NewBlock();
  // Without memory for a block the thread writes as one that has detached does.
  ::TlsSetValue(slot, block != nullptr ? &block->state : &noThreadState);
  ::SetLastError(error);
}

void korvil_thread_state_end() {
  const std::uint32_t slot = Slot();
  if (slot == kNoThreadStateSlot) return;  // emulated TLS: the runtime frees it
  const DWORD error = ::GetLastError();
  if (Block* const block = OwnBlock()) FreeBlock(block);
  ::TlsSetValue(slot, &noThreadState);
  ::SetLastError(error);
}

void korvil_thread_state_start() {
  ::InitializeCriticalSectionAndSpinCount(&listLock, 4000);
  const DWORD slot = ::TlsAlloc();
  __atomic_store_n(&threadStateSlot, slot == TLS_OUT_OF_INDEXES ? kNoThreadStateSlot : slot,
                   __ATOMIC_RELEASE);
}

void korvil_thread_state_stop() {
  const std::uint32_t slot = Slot();
  if (slot == kNoThreadStateSlot) return;
  // From here on a call finds no slot, and its thread's state is of emulated TLS.
  __atomic_store_n(&threadStateSlot, kNoThreadStateSlot, __ATOMIC_RELEASE);
  ::TlsFree(slot);
  ::EnterCriticalSection(&listLock);
  Block* block = blocks;
  blocks = nullptr;
  ::LeaveCriticalSection(&listLock);
  while (block != nullptr) {
    Block* const next = block->next;
    ::HeapFree(::GetProcessHeap(), 0, block->allocation);
    block = next;
  }
}
