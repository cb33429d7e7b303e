#include "korvil/korvil_exit.h"

#include <cstddef>

#include "kernel/event.h"
#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_instance.h"
#include "korvil/korvil_trace.h"
#include "korvil_catalogue.h"
#include "korvil_exit_sequence.h"

namespace {

KorvilSourceFile korvil_lib_source_file = {korvil_catalogue.pathKorvilLib, 0};

}  // namespace

// Its points are the facility's own detail, so the module starts at that level: an attached
// buffer sees the exit without anyone raising it.
KorvilModule korvil_lib_module = {
    &korvil_lib_source_file, "korvil_lib", korvil_default_levels, 0, KORVIL_LEVEL_1, 1,
    &korvil_lib_module};

// A point of korvil_lib at this line, its text from the catalogue; the module's source-file
// record carries the path.
#define KORVIL_LIB_TRACE(level, kind, text, ...)                                       \
  KORVIL_TRACE_VALUES_(korvil_lib_module, nullptr, level, kind, korvil_catalogue.text, \
                       ##__VA_ARGS__)

namespace {

// Clears `bit` of a 64-bit mask that other processes change at the same time; answers the mask
// as it was just before. The mask keeps its offset in the shared layout even where that is not
// a multiple of 8; x86 locked instructions are atomic at any alignment.
std::uint64_t ClearMaskBit(void* block, std::size_t offset, unsigned bit) {
  auto* mask = reinterpret_cast<std::uint64_t*>(static_cast<unsigned char*>(block) + offset);
  std::uint64_t before = __atomic_load_n(mask, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(mask, &before, before & ~(std::uint64_t{1} << bit), true,
                                      __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
  }
  return before;
}

// The process's bit in the masks, or -1 when it has none.
int ProcessBit(const KorvilInstance& instance) {
  // The trace thread gives the slot up (0) when its row went to another process meanwhile.
  const unsigned slot = __atomic_load_n(&instance.processSlot, __ATOMIC_ACQUIRE);
  return slot >= 1 && slot <= KORVIL_PROCESS_SLOTS ? static_cast<int>(slot - 1) : -1;
}

}  // namespace

void korvil_exit_sequence() {
  KorvilInstance& instance = korvil_instance;
  KORVIL_LIB_TRACE(KORVIL_LEVEL_1, KORVIL_KIND_FIXED_TEXT, textExit);

  if (instance.traceThread != nullptr) {
    KORVIL_LIB_TRACE(KORVIL_LEVEL_1, KORVIL_KIND_FIXED_TEXT, textThreadTerminating);
    __atomic_store_n(&instance.terminateRequest, 1, __ATOMIC_RELEASE);
    if (instance.wakeEvent != nullptr) kernel::SetEvent(instance.wakeEvent);
    const DWORD result =
        kernel::WaitForSingleObject(instance.traceThread->thread, KORVIL_EXIT_WAIT_MS);
    if (result == kernel::WAIT_OBJECT_0) {
      KORVIL_LIB_TRACE(KORVIL_LEVEL_1, KORVIL_KIND_FIXED_TEXT, textThreadTerminated);
      instance.traceThread = nullptr;  // joined: nothing is left to close
    } else if (__atomic_load_n(&instance.threadStopped, __ATOMIC_ACQUIRE) == 0) {
      KORVIL_LIB_TRACE(KORVIL_LEVEL_SYS_ERR, KORVIL_KIND_FIXED_TEXT | KORVIL_KIND_CAPTURE_ONCE,
                       textExitWithoutTermination, result);
    }
  }

  // A process whose slot went to another meanwhile has none left: it leaves the blocks alone.
  const int bit = ProcessBit(instance);
  void* const systemHeader = __atomic_load_n(&instance.systemHeader, __ATOMIC_ACQUIRE);
  void* const processBlock = __atomic_load_n(&instance.processBlock, __ATOMIC_ACQUIRE);
  if (systemHeader != nullptr) {
    // The flag is left alone while the mask held any bit before this process left it.
    bool maskWasSet = false;
    if (bit >= 0)
      maskWasSet = ClearMaskBit(systemHeader, KORVIL_SYSTEM_PROCESS_MASK_OFFSET,
                                static_cast<unsigned>(bit)) != 0;
    if (!maskWasSet) {
      KORVIL_LIB_TRACE(KORVIL_LEVEL_1, KORVIL_KIND_FIXED_TEXT, textSetTerminateFlag);
      // Atomic, so that a flag another process sets at the same moment is not lost.
      auto* flags = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(systemHeader) +
                                                     KORVIL_SYSTEM_FLAGS_OFFSET);
      __atomic_fetch_or(flags, KORVIL_SYSTEM_TERMINATE_FLAG, __ATOMIC_ACQ_REL);
    }
  }

  KORVIL_LIB_TRACE(KORVIL_LEVEL_1, KORVIL_KIND_FIXED_TEXT, textExitDone);

  if (processBlock != nullptr && bit >= 0)
    ClearMaskBit(processBlock, KORVIL_BLOCK_PROCESS_MASK_OFFSET, static_cast<unsigned>(bit));
}
