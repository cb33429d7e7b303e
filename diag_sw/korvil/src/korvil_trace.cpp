// The emit paths: a value point's raw argument slots, a text point's text, and the pool of
// formatted texts. Registration and the entry allocator are reached through korvil_state; an
// allocator of the bump kind is taken inline from the thread's bump window while it has room.
#include "korvil/korvil_trace.h"

#include <cstdarg>
#include <cstring>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_bump.h"
#include "korvil/korvil_entry_bytes.h"
#include "korvil/korvil_format.h"
#include "korvil/korvil_lock.h"
#include "korvil/korvil_state.h"
#include "korvil_internal/korvil_thread_entry.h"
#include "korvil_plain.h"

#ifndef _WIN32
__thread KorvilBumpWindow korvil::detail::threadWindow __attribute__((tls_model("initial-exec")));
#endif

namespace {

constexpr std::uint8_t kLevel3 = KORVIL_LEVEL_3;
#define KORVIL_HOT __attribute__((aligned(64)))

using korvil::detail::ThreadWindow;

// The process's tick (korvil_bump.h), in this library's own data so that an entry reads it with
// one load, on a line of its own so that its moves disturb nothing else an entry reads.
struct alignas(64) TickLine {
  std::uint32_t word;
};
TickLine tickLine;

// The attach step's allocator, devirtualised where it is of the bump kind: a thread's window
// has room only when that allocator gave the thread a segment (korvil_bump.h), and then the entry
// comes from the window with the allocator's own steps; otherwise, and for any other allocator,
// from the call.
inline std::uint8_t* Allocate(KorvilAllocateEntry allocate, std::uint32_t size,
                              std::uint8_t** capture) {
  if (std::uint8_t* entry =
          korvil::BumpEntry(ThreadWindow(), size, korvil::BumpTickOf(&tickLine.word)))
    return entry;
  return allocate(size, capture);
}

// A 16-bit store into an entry that a reader may be copying.
inline void StoreEntry16(std::uint8_t* at, std::uint16_t value) {
  korvil::StoreEntryBytes(at, &value, 2);
}

// The size of an entry, from its requested size computed in 16 bits.
inline std::uint32_t EntrySize(std::uint16_t size) {
  const std::uint16_t mask = korvil_state.sizeMask;
  if (size > mask) return mask;
  return (size + korvil_state.roundAdd) & mask;
}

// The first thing both writes do for a point without its index: registration on first use.
[[gnu::noinline]] bool RegisterOnFirstUse(KorvilTracePoint* point, unsigned channel) {
  KorvilModule* module = point->module;
  if (__atomic_load_n(&module->labelIndex, __ATOMIC_ACQUIRE) == 0 &&
      !korvil_admit(module, channel, point->level))
    return false;
  return korvil_register_point(module, point);
}

// False drops the write.
inline bool Registered(KorvilTracePoint* point, unsigned channel) {
  if (__builtin_expect(__atomic_load_n(&point->index, __ATOMIC_ACQUIRE) != 0, 1)) return true;
  return RegisterOnFirstUse(point, channel);
}

// Capture once: the slot in the capture area for this write, or null.
[[gnu::noinline]] std::uint8_t* CaptureSlot(KorvilTracePoint* point, unsigned channel,
                                            std::uint32_t size) {
  if ((point->level & KORVIL_LEVEL_MASK) > 3) return nullptr;
  constexpr std::uint8_t kKeep = static_cast<std::uint8_t>(~KORVIL_KIND_CAPTURE_ONCE);
  if (__atomic_load_n(&korvil_state.captureArea, __ATOMIC_ACQUIRE) == nullptr) {
    __atomic_fetch_and(&point->kind, kKeep, __ATOMIC_RELAXED);
    korvil::detail::MarkPlain(point);
    return nullptr;
  }
  const unsigned channels = point->module->channels;
  if (channels <= 1) {
    std::uint8_t* slot = korvil_capture_alloc(size);
    __atomic_fetch_and(&point->kind, kKeep, __ATOMIC_RELAXED);
    korvil::detail::MarkPlain(point);
    return slot;
  }
  auto* channelPoint = reinterpret_cast<KorvilChannelTracePoint*>(point);
  const std::uint32_t bit = std::uint32_t{1} << (channel & 31);
  if ((__atomic_load_n(&channelPoint->channelMask, __ATOMIC_RELAXED) & bit) == 0) return nullptr;
  std::uint8_t* slot = korvil_capture_alloc(size);
  const std::uint32_t low = channels >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << channels) - 1;
  const std::uint32_t left =
      __atomic_and_fetch(&channelPoint->channelMask, ~bit, __ATOMIC_RELAXED) & low;
  if (left == 0) {
    __atomic_fetch_and(&point->kind, kKeep, __ATOMIC_RELAXED);
    korvil::detail::MarkPlain(point);
  }
  return slot;
}

// What both writes do around the copy of the payload: the capture-once slot, the entry from the
// attach step's allocator, the channel, the index word (with the level when the point asks for
// it), and the copy into the capture area.
template <typename Fill>
inline void Emit(KorvilTracePoint* point, unsigned channel, std::uint32_t size, Fill fill) {
  std::uint8_t* capture = nullptr;
  if (__builtin_expect(
          (__atomic_load_n(&point->kind, __ATOMIC_RELAXED) & KORVIL_KIND_CAPTURE_ONCE) != 0, 0))
    capture = CaptureSlot(point, channel, size);
  const KorvilAllocateEntry allocate = korvil_state.allocateEntry;
  if (__builtin_expect(allocate == nullptr, 0)) return;
  std::uint8_t* entry = Allocate(allocate, size, &capture);
  // An entry always has its header; an allocator that hands out less gets nothing written.
  if (__builtin_expect(entry == nullptr || size < KORVIL_ENTRY_HEADER_SIZE, 0)) return;
  if (channel != 0) {
    std::uint8_t* word2 = entry + KORVIL_ENTRY_CHANNEL_OFFSET;
    StoreEntry16(word2, static_cast<std::uint16_t>(
                            korvil_load16(word2) |
                            ((channel & KORVIL_ENTRY_CHANNEL_MASK) << KORVIL_ENTRY_CHANNEL_SHIFT)));
  }
  fill(entry + KORVIL_ENTRY_HEADER_SIZE, size - KORVIL_ENTRY_HEADER_SIZE);
  std::uint16_t word0 = __atomic_load_n(&point->index, __ATOMIC_RELAXED);
  // The level goes into the entry beside the point's own index, which stays below 4096; a point
  // refused for that reason writes the table-full message as it stands, as any refused point
  // does, so that a reader finds that message.
  if (__builtin_expect((point->level & KORVIL_LEVEL_IN_ENTRY) != 0, 0) &&
      word0 != KORVIL_MESSAGE_TABLE_FULL)
    word0 = static_cast<std::uint16_t>(
        ((point->level & KORVIL_LEVEL_MASK) << KORVIL_ENTRY_LEVEL_SHIFT) |
        (word0 & KORVIL_ENTRY_INDEX_MASK));
  korvil::PublishEntryBytes(entry + KORVIL_ENTRY_INDEX_OFFSET, &word0, 2);
  if (__builtin_expect(capture != nullptr, 0)) std::memcpy(capture, entry, size);
}

// The slots a value point's argBytes asks for: one 16-bit value for fewer than 4 bytes, else
// whole slots; none for 0 or more than KORVIL_MAX_ARG_BYTES.
inline unsigned SlotsOf(unsigned argBytes) {
  if (argBytes == 0 || argBytes > KORVIL_MAX_ARG_BYTES) return 0;
  return argBytes < KORVIL_SLOT_BYTES ? 1 : argBytes / KORVIL_SLOT_BYTES;
}

// The payload of a value write whose argBytes is not what the fast paths expect (or whose entry
// the size mask cut): the slots the call did not pass are 0, and no more is copied than the
// entry holds.
[[gnu::noinline]] void CopySlots(std::uint8_t* payload, std::uint32_t room, unsigned argBytes,
                                 const std::uint32_t* slots, unsigned passed) {
  if (SlotsOf(argBytes) == 0) return;
  if (argBytes < KORVIL_SLOT_BYTES) {
    if (room >= 2) StoreEntry16(payload, static_cast<std::uint16_t>(passed != 0 ? slots[0] : 0));
    return;
  }
  unsigned count = SlotsOf(argBytes);
  if (count > room / KORVIL_SLOT_BYTES) count = room / KORVIL_SLOT_BYTES;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t slot = i < passed ? slots[i] : 0;
    korvil::StoreEntryBytes(payload + KORVIL_SLOT_BYTES * i, &slot, KORVIL_SLOT_BYTES);
  }
}

// A value write whose slots (up to two) the caller passed in registers, every step of it.
template <unsigned N>
inline void TraceFixedAll(KorvilTracePoint* point, unsigned channel, std::uint32_t slot0,
                          std::uint32_t slot1) {
  korvil_enter_thread();
  if (!Registered(point, channel)) return;
  std::uint32_t slots[2] = {slot0, slot1};
  const unsigned argBytes = point->argBytes;
  const std::uint32_t size = EntrySize(static_cast<std::uint16_t>(KorvilValueEntrySize(argBytes)));
  Emit(point, channel, size, [&](std::uint8_t* payload, std::uint32_t room) {
    if (argBytes == 4 * N && room >= 4 * N) {
      if (N != 0) korvil::StoreEntryBytes(payload, slots, 4 * N);
      return;
    }
    CopySlots(payload, room, argBytes, slots, N);
  });
}

// The slots of a value write as the fast path carries them, and its way to the full path.
#if UINTPTR_MAX == UINT32_MAX
// Where a register holds 32 bits: one word each, left where the call put them. The full path
// takes the entry function's own arguments on the stack, and the fast path calls it rather than
// jumping to it (the empty asm after the call keeps it a call): for a jump the compiler would hold
// every argument in a register to store it back into the outgoing slots.
struct FixedSlots {
  std::uint32_t first;
  std::uint32_t second;
};
inline FixedSlots MakeSlots(std::uint32_t first, std::uint32_t second) { return {first, second}; }
template <unsigned N>
inline void StoreSlots(std::uint8_t* payload, const FixedSlots& slots) {
  if (N > 0) korvil::StoreEntryBytes(payload, &slots.first, 4);
  if (N > 1) korvil::StoreEntryBytes(payload + 4, &slots.second, 4);
}
[[gnu::noinline, gnu::regparm(0)]] void TraceFull0(KorvilTracePoint* point, unsigned channel) {
  TraceFixedAll<0>(point, channel, 0, 0);
}
[[gnu::noinline, gnu::regparm(0)]] void TraceFull1(KorvilTracePoint* point, unsigned channel,
                                                   std::uint32_t slot0) {
  TraceFixedAll<1>(point, channel, slot0, 0);
}
[[gnu::noinline, gnu::regparm(0)]] void TraceFull2(KorvilTracePoint* point, unsigned channel,
                                                   std::uint32_t slot0, std::uint32_t slot1) {
  TraceFixedAll<2>(point, channel, slot0, slot1);
}
template <unsigned N>
inline void TraceFixedFull(KorvilTracePoint* point, unsigned channel, const FixedSlots& slots) {
  if constexpr (N == 0)
    TraceFull0(point, channel);
  else if constexpr (N == 1)
    TraceFull1(point, channel, slots.first);
  else
    TraceFull2(point, channel, slots.first, slots.second);
  __asm__ volatile("");
}
#else
// Where a register holds 64 bits: packed in one, the first in the low half.
using FixedSlots = std::uint64_t;
inline FixedSlots MakeSlots(std::uint32_t first, std::uint32_t second) {
  return first | std::uint64_t{second} << 32;
}
template <unsigned N>
inline void StoreSlots(std::uint8_t* payload, const FixedSlots& slots) {
  if (N != 0) korvil::StoreEntryBytes(payload, &slots, 4 * N);
}
template <unsigned N>
[[gnu::noinline]] void TraceFixedFull(KorvilTracePoint* point, unsigned channel,
                                      FixedSlots packed) {
  TraceFixedAll<N>(point, channel, static_cast<std::uint32_t>(packed),
                   static_cast<std::uint32_t>(packed >> 32));
}
#endif

// A value write whose slots the caller passed in registers. The common case (a point whose
// registration found it plain, see MarkPlain, written on channel 0) is the steps of
// TraceFixedFull with the rare branches decided at registration, its entry taken from the
// thread's bump window. Every other case takes the full path: a window without room (a thread's
// first call, which attaches the thread, a used-up segment, any allocator but the ring's) and a
// moved tick, whose time mark the allocator drops.
template <unsigned N>
inline void TraceFixed(KorvilTracePoint* point, unsigned channel, FixedSlots slots) {
  static_assert(N <= 2, "two slots fit the packed word");
  constexpr std::uint32_t kSize = KorvilValueEntrySize(4 * N);
  const unsigned plain = __atomic_load_n(&point->plainSize, __ATOMIC_ACQUIRE);
  if (__builtin_expect(((plain ^ kSize) | channel) != 0, 0))
    return TraceFixedFull<N>(point, channel, slots);
  KorvilBumpWindow& window = ThreadWindow();
  const std::uint16_t index = __atomic_load_n(&point->index, __ATOMIC_RELAXED);
  // The index goes in with the header: the payload is stored before the fill covers the entry,
  // so a reader that sees the fill sees the whole entry.
  const korvil::BumpClaim claim =
      korvil::BumpReserve(window, kSize, korvil::BumpTickOf(&tickLine.word), index);
  std::uint8_t* const entry = claim.entry;
  if (__builtin_expect(entry == nullptr, 0)) return TraceFixedFull<N>(point, channel, slots);
  StoreSlots<N>(entry + KORVIL_ENTRY_HEADER_SIZE, slots);
  korvil::BumpCommit(claim);
}

// Formats into a text buffer of KORVIL_TEXT_SIZE bytes and answers the length it holds: whatever
// the formatter counts (written or wanted), at most KORVIL_TEXT_SIZE - 1, NUL-terminated.
unsigned FormatText(char* text, const char* format, va_list arguments) {
  const int written = korvil_vsnprintf(text, KORVIL_TEXT_SIZE, format, arguments);
  text[KORVIL_TEXT_SIZE - 1] = 0;
  if (written < 0) return 0;
  return static_cast<unsigned>(written) < KORVIL_TEXT_SIZE - 1 ? static_cast<unsigned>(written)
                                                               : KORVIL_TEXT_SIZE - 1;
}

}  // namespace

extern "C" {

const std::uint8_t korvil_default_levels[KORVIL_MAX_CHANNELS * 4] = {
    kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0,
    kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0,
    kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0,
    kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0,
    kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0,
    kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0, kLevel3, 0, 0, 0,
    kLevel3, 0, 0, 0, kLevel3, 0, 0, 0,
};

const char* korvil_level_name(unsigned level) { return KorvilLevelName(level); }

KorvilBumpWindow* korvil_bump_window(void) { return &korvil::detail::ThreadWindowToFill(); }

std::uint32_t* korvil_bump_tick(void) { return &tickLine.word; }

void korvil_trace(KorvilTracePoint* point, unsigned channel, ...) {
  korvil_enter_thread();
  if (!Registered(point, channel)) return;
  const unsigned argBytes = point->argBytes;
  const std::uint32_t size = EntrySize(static_cast<std::uint16_t>(KorvilValueEntrySize(argBytes)));
  va_list arguments;
  va_start(arguments, channel);
  Emit(point, channel, size, [&](std::uint8_t* payload, std::uint32_t room) {
    if (argBytes == 4 && room >= 4) {
      const std::uint32_t slot = va_arg(arguments, unsigned);
      korvil::StoreEntryBytes(payload, &slot, 4);
    } else if (argBytes == 8 && room >= 8) {
      const std::uint32_t slots[2] = {va_arg(arguments, unsigned), va_arg(arguments, unsigned)};
      korvil::StoreEntryBytes(payload, slots, 8);
    } else {
      // The slots the point says its call passed, as far as the entry holds them.
      std::uint32_t slots[KORVIL_MAX_ARG_SLOTS];
      unsigned passed = SlotsOf(argBytes);
      if (argBytes >= KORVIL_SLOT_BYTES && passed > room / KORVIL_SLOT_BYTES)
        passed = room / KORVIL_SLOT_BYTES;
      for (unsigned i = 0; i < passed; ++i) slots[i] = va_arg(arguments, unsigned);
      CopySlots(payload, room, argBytes, slots, passed);
    }
  });
  va_end(arguments);
}

// The value points' entry functions start on a cache line, so that their speed does not move
// with the code laid out before them.
KORVIL_HOT void korvil_trace_0(KorvilTracePoint* point, unsigned channel) {
  TraceFixed<0>(point, channel, MakeSlots(0, 0));
}

KORVIL_HOT void korvil_trace_1(KorvilTracePoint* point, unsigned channel, std::uint32_t slot0) {
  TraceFixed<1>(point, channel, MakeSlots(slot0, 0));
}

KORVIL_HOT void korvil_trace_2(KorvilTracePoint* point, unsigned channel, std::uint32_t slot0,
                               std::uint32_t slot1) {
  TraceFixed<2>(point, channel, MakeSlots(slot0, slot1));
}

void korvil_emit_text(KorvilTracePoint* point, unsigned channel, const char* text,
                      unsigned length) {
  korvil_enter_thread();
  if (!Registered(point, channel)) return;
  const std::uint32_t size = EntrySize(static_cast<std::uint16_t>(KorvilTextEntrySize(length)));
  Emit(point, channel, size, [&](std::uint8_t* payload, std::uint32_t room) {
    if (room == 0) return;
    const unsigned copied = length < room - 1 ? length : room - 1;
    if (copied != 0 && text != nullptr) korvil::StoreEntryBytes(payload, text, copied);
    const char nul = 0;
    korvil::StoreEntryBytes(payload + copied, &nul, 1);
  });
}

KorvilText* korvil_format(const char* format, ...) {
  korvil_enter_thread();
  if (__atomic_load_n(&korvil_state.initialised, __ATOMIC_ACQUIRE) == 0) return nullptr;
  KorvilText* text = nullptr;
  korvil_lock(KORVIL_LOCK_TEXT_POOL);
  for (std::size_t i = 0; i < KORVIL_POOL_SIZE; ++i) {
    if (korvil_state.poolInUse[i] == 0) {
      korvil_state.poolInUse[i] = 1;
      text = &korvil_state.pool[i];
      break;
    }
  }
  korvil_unlock(KORVIL_LOCK_TEXT_POOL);
  if (text == nullptr) return nullptr;
  va_list arguments;
  va_start(arguments, format);
  text->length = static_cast<std::uint16_t>(FormatText(text->text, format, arguments));
  va_end(arguments);
  return text;
}

void korvil_trace_format(KorvilTracePoint* point, unsigned channel, const char* format, ...) {
  korvil_enter_thread();
  if (__atomic_load_n(&korvil_state.initialised, __ATOMIC_ACQUIRE) == 0) return;
  // The calling thread's own buffer, on its stack: a formatted point never waits for the pool
  // nor finds it empty, however many threads write at once.
  char text[KORVIL_TEXT_SIZE];
  va_list arguments;
  va_start(arguments, format);
  const unsigned length = FormatText(text, format, arguments);
  va_end(arguments);
  korvil_emit_text(point, channel, text, length);
}

void korvil_trace_compiled(KorvilTracePoint* point, unsigned channel, const char* format,
                           const KorvilDirective* directives, const KorvilArg* arguments) {
  korvil_enter_thread();
  if (__atomic_load_n(&korvil_state.initialised, __ATOMIC_ACQUIRE) == 0) return;
  char text[KORVIL_TEXT_SIZE];
  const int written = korvil_format_compiled(text, KORVIL_TEXT_SIZE, format, directives, arguments);
  korvil_emit_text(point, channel, text, written < 0 ? 0u : static_cast<unsigned>(written));
}

bool korvil_text_admit(KorvilTracePoint* point, unsigned channel) {
  korvil_enter_thread();
  KorvilModule* module = point->module;
  if (__atomic_load_n(&module->labelIndex, __ATOMIC_ACQUIRE) != 0) return true;
  return korvil_admit(module, channel, point->level);
}

void korvil_trace_text(KorvilTracePoint* point, unsigned channel, KorvilText* text) {
  if (text == nullptr) return;
  korvil_emit_text(point, channel, text->text, text->length);
  // Only a buffer of the pool goes back to it.
  const auto at = reinterpret_cast<std::uintptr_t>(text);
  const auto first = reinterpret_cast<std::uintptr_t>(&korvil_state.pool[0]);
  if (at < first || at >= first + sizeof korvil_state.pool ||
      (at - first) % sizeof(KorvilText) != 0)
    return;
  korvil_lock(KORVIL_LOCK_TEXT_POOL);
  korvil_state.poolInUse[(at - first) / sizeof(KorvilText)] = 0;
  korvil_unlock(KORVIL_LOCK_TEXT_POOL);
}
}
