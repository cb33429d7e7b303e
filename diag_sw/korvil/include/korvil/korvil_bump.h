/// @file
/// A writer thread's bump window: the free bytes of the segment it owns, which an allocator of
/// the bump kind (the attach step's ring allocator) hands out one entry after another. Only the
/// attached allocator fills a thread's window, when it gives the thread a segment, and empties
/// it when it takes the segment back; so a window with room can only be that allocator's, and
/// while it has room the emit path takes its entries itself, with the very steps the allocator
/// takes, and calls the allocator (KorvilState::allocateEntry) when the window is used up or
/// empty. An allocator of another kind never fills the window, and is called for every entry.
///
/// The window also says when the thread last dropped a time mark: the process's tick
/// (korvil_bump_tick(), which the attach step's ticker moves) as the thread saw it then. Once the
/// tick has moved the window has no room until the allocator has dropped the next mark, so that an
/// entry's time never depends on anything written after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_entry_bytes.h"
#include "korvil/korvil_export.h"

/// The part of a writer's state that every entry changes or reads. The next entry's place and
/// the count of entries handed out share one word, so that an entry moves both with one store;
/// the segment's fill lies in its header, right before its first entry.
struct KorvilBumpWindow {
  std::uint64_t place;         ///< low half: the next entry's offset from `data`; high half: the
                               ///< entries handed out from the segment
  std::uint8_t* data;          ///< the segment's first entry, behind its header; null: no segment
  std::uint32_t room;          ///< the bytes of entries the segment holds; 0: no segment
  std::uint32_t tick;          ///< the process's tick when the thread last dropped a time mark
  const std::uint32_t* epoch;  ///< the ring's epoch
  std::uint64_t head;          ///< the first 8 bytes of an entry's header, but for its size
  std::uint64_t order;         ///< the last 8, but for the epoch
};

extern "C" {
/// The calling thread's bump window.
KORVIL_API KorvilBumpWindow* korvil_bump_window(void);
/// The process's tick: moved at least every KORVIL_TICK_MS while the process's threads write.
KORVIL_API std::uint32_t* korvil_bump_tick(void);
}

namespace korvil {

/// An entry taken from a window, and what BumpCommit stores for it.
struct BumpClaim {
  std::uint8_t* entry;   ///< null: the window had no room
  std::uint32_t* fill;   ///< the segment's fill
  std::uint32_t filled;  ///< the fill that covers the entry
};

/// The process's tick as it is now, read from its word.
inline std::uint32_t BumpTickOf(const std::uint32_t* word) {
  return __atomic_load_n(word, __ATOMIC_RELAXED);
}

/// The offset of the next entry from the segment's first.
inline std::uint32_t BumpOffset(const KorvilBumpWindow& w) {
  return static_cast<std::uint32_t>(w.place);
}

/// The entries handed out from the window's segment.
inline std::uint32_t BumpCount(const KorvilBumpWindow& w) {
  return static_cast<std::uint32_t>(w.place >> 32);
}

/// The window's room and, in the high half, its tick, as one word.
inline std::uint64_t BumpLimits(const KorvilBumpWindow& w) {
  static_assert(offsetof(KorvilBumpWindow, tick) == offsetof(KorvilBumpWindow, room) + 4 &&
                    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "the tick is the high half of the word that starts with the room");
  std::uint64_t limits;
  std::memcpy(&limits, &w.room, sizeof limits);
  return limits;
}

/// One entry of the count, added to or taken from the place word.
constexpr std::uint64_t kBumpCountOne = std::uint64_t{1} << 32;

/// The fill of the segment whose first entry lies at `data`: a field of the header before it.
inline std::uint32_t* BumpFillOf(std::uint8_t* data) {
  return reinterpret_cast<std::uint32_t*>(data - sizeof(KorvilSegmentHeader) +
                                          offsetof(KorvilSegmentHeader, fill));
}

/// Takes an entry of `size` bytes from the window (null when it has no room, the size is less
/// than a header, or, unless `kTickMoves` is false, the tick is no longer the window's: `tick` is
/// the process's tick as the caller read it) and fills its header with
/// `index` (0: the emit path writes it once the entry is filled) and the channel bits beside it
/// 0. The segment's fill does not cover it yet: BumpCommit does that.
template <bool kTickMoves = true>
inline BumpClaim BumpReserve(KorvilBumpWindow& w, std::uint32_t size, std::uint32_t tick,
                             std::uint16_t index = 0) {
#if UINTPTR_MAX == UINT32_MAX
  // Where a register holds 32 bits the same steps go a word at a time: the room and the tick are
  // two checks, the place's halves two stores, and the header four words, each a half of the
  // window's header words with the entry's own bits or-ed in, so that no 64-bit value needs a
  // pair of registers. A size of 2^31 or more never fits a segment (KORVIL_SEGMENT_MAX_BYTES),
  // so the end of one that passes the first check cannot wrap.
  static_assert(KORVIL_ENTRY_SIZE_OFFSET == 4 && KORVIL_ENTRY_EPOCH_OFFSET == 8 &&
                    KORVIL_SEGMENT_MAX_BYTES < (std::size_t{1} << 31) &&
                    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "the header's words and the place's halves as laid out here");
  constexpr std::uint32_t kSizeMax = std::uint32_t{1} << 31;
  const std::uint32_t at = BumpOffset(w);
  if (__builtin_expect(size - KORVIL_ENTRY_HEADER_SIZE >= kSizeMax - KORVIL_ENTRY_HEADER_SIZE, 0))
    return BumpClaim{nullptr, nullptr, 0};
  const std::uint32_t end = at + size;
  if (__builtin_expect(end > w.room, 0)) return BumpClaim{nullptr, nullptr, 0};
  if (kTickMoves && __builtin_expect(w.tick != tick, 0)) return BumpClaim{nullptr, nullptr, 0};
  std::uint8_t* const data = w.data;
  // The place word's halves as bytes, which may stand for any object.
  auto* const place = reinterpret_cast<unsigned char*>(&w.place);
  std::uint32_t count;
  std::memcpy(&count, place + 4, 4);
  ++count;
  std::memcpy(place, &end, 4);
  std::memcpy(place + 4, &count, 4);
  std::uint8_t* const entry = data + at;
  const BumpClaim claim{entry, BumpFillOf(data), end};
  // Each word is read from the window right before it is stored, so that no more than one is
  // held at a time; the window never lies in a segment.
  const std::uint32_t word0 = static_cast<std::uint32_t>(w.head) | index;
  StoreEntryBytes(entry, &word0, 4);
  const std::uint32_t word1 = static_cast<std::uint32_t>(w.head >> 32) | size;
  StoreEntryBytes(entry + 4, &word1, 4);
  const std::uint32_t word2 =
      __atomic_load_n(w.epoch, __ATOMIC_RELAXED) | static_cast<std::uint32_t>(w.order);
  StoreEntryBytes(entry + KORVIL_ENTRY_EPOCH_OFFSET, &word2, 4);
  const auto word3 = static_cast<std::uint32_t>(w.order >> 32);
  StoreEntryBytes(entry + KORVIL_ENTRY_EPOCH_OFFSET + 4, &word3, 4);
  return claim;
#else
  constexpr unsigned kSizeShift = 8 * KORVIL_ENTRY_SIZE_OFFSET;
  const std::uint64_t place = w.place;
  const auto at = static_cast<std::uint32_t>(place);
  if (__builtin_expect(size < KORVIL_ENTRY_HEADER_SIZE, 0)) return BumpClaim{nullptr, nullptr, 0};
  if (kTickMoves) {
    // The room and the tick with one load and one branch. A room below 2^31
    // (KORVIL_SEGMENT_MAX_BYTES) leaves bit 31 of the difference clear exactly when the entry fits,
    // and the high half is then 0 exactly when the tick is the window's; an entry that does not fit
    // sets bit 31.
    const std::uint64_t want = (std::uint64_t{tick} << 32) + at + size;
    if (__builtin_expect((BumpLimits(w) - want) >> 31 != 0, 0))
      return BumpClaim{nullptr, nullptr, 0};
  } else if (__builtin_expect(w.room - at < size, 0)) {
    return BumpClaim{nullptr, nullptr, 0};
  }
  std::uint8_t* const data = w.data;
  w.place = place + size + kBumpCountOne;
  // Everything read from the window before the entry's bytes are stored, which may alias it.
  std::uint8_t* const entry = data + at;
  const BumpClaim claim{entry, BumpFillOf(data), at + size};
  const std::uint64_t head = w.head | (std::uint64_t{size} << kSizeShift) | index;
  const std::uint64_t order = __atomic_load_n(w.epoch, __ATOMIC_RELAXED) | w.order;
  StoreEntryBytes(entry, &head, 8);
  StoreEntryBytes(entry + KORVIL_ENTRY_EPOCH_OFFSET, &order, 8);
  return claim;
#endif
}

/// The segment's fill covers the entry (and every one before it): a reader that sees the fill
/// sees each byte stored before it.
inline void BumpCommit(const BumpClaim& claim) {
  __atomic_store_n(claim.fill, claim.filled, __ATOMIC_RELEASE);
}

/// The allocator's step: an entry whose header is filled, the first slot of its payload 0 (a
/// value point of fewer than four bytes fills half its slot: the other half reads as 0), covered
/// by the fill; the emit path writes the payload and, last, the index. Null when the window has
/// no room (or, unless `kTickMoves` is false, `tick` is no longer the window's).
template <bool kTickMoves = true>
inline std::uint8_t* BumpEntry(KorvilBumpWindow& w, std::uint32_t size, std::uint32_t tick) {
  const BumpClaim claim = BumpReserve<kTickMoves>(w, size, tick);
  if (claim.entry == nullptr) return nullptr;
  if (size >= KORVIL_ENTRY_HEADER_SIZE + 4) {
    const std::uint32_t zero = 0;
    StoreEntryBytes(claim.entry + KORVIL_ENTRY_HEADER_SIZE, &zero, 4);
  }
  BumpCommit(claim);
  return claim.entry;
}

}  // namespace korvil
