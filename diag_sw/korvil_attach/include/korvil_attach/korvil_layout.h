// Where the sections of a trace buffer lie, the same for a private buffer, a shared one and a
// saved trace file (the structures themselves are korvil/korvil_buffer_format.h's):
//
//   system header (0x200)   magic, layout version, byte order, the geometry below, the flags
//                           word at 0xB4 and the process mask at 0x12C that the exit sequence
//                           reads
//   process block           its mask of live rows at 0x20, then one row per process slot 1..64
//   trace header (0x100)    then the label table, the message table, the string area, the
//                           capture area, the seven lock mutexes, the ring's control block and
//                           the ring's segments
//
// Every section's offset follows from the geometry alone, so a reader checks a buffer or a file
// by computing the offsets again and comparing the size it was given.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "korvil/korvil_buffer_format.h"

namespace korvil_attach::layout {

// The stored structures and constants, by the names the attach step and its readers use. The
// format itself is korvil/korvil_buffer_format.h's.
inline constexpr const char (&kMagic)[8] = KORVIL_BUFFER_MAGIC;
constexpr std::uint32_t kLayoutVersion = KORVIL_BUFFER_LAYOUT_VERSION;
constexpr std::uint16_t kByteOrder = KORVIL_BYTE_ORDER;
constexpr std::uint32_t kReady = KORVIL_BUFFER_READY;
constexpr unsigned kProcessSlots = KORVIL_PROCESS_SLOTS;
constexpr unsigned kHistoryRows = KORVIL_HISTORY_ROWS;
constexpr std::uint8_t kLevelNotSet = KORVIL_LEVEL_NOT_SET;
constexpr std::uint32_t kRowFree = KORVIL_ROW_FREE;
constexpr std::uint32_t kRowLive = KORVIL_ROW_LIVE;
constexpr std::uint32_t kRowLeft = KORVIL_ROW_LEFT;
using SystemHeader = KorvilSystemHeader;
using ProcessRow = KorvilProcessRow;
using ProcessBlock = KorvilProcessBlock;
using SegmentHeader = KorvilSegmentHeader;
using RingControl = KorvilRingControl;
constexpr std::size_t kSystemHeaderBytes = sizeof(SystemHeader);
constexpr std::size_t kSegmentHeaderBytes = sizeof(SegmentHeader);
constexpr std::size_t kControlBytes = KORVIL_CONTROL_BYTES;
constexpr std::size_t kMutexBytes = KORVIL_MUTEX_BYTES;
static_assert(sizeof(pthread_mutex_t) <= kMutexBytes);

// What a buffer holds, as the system header stores it.
struct Geometry {
  std::uint32_t labels = 0;
  std::uint32_t messages = 0;
  std::uint32_t strings = 0;
  std::uint64_t segmentBytes = 0;
  std::uint32_t segments = 0;  // of the attached block; a shared buffer does not grow
};

struct Offsets {
  std::size_t process = 0;
  std::size_t header = 0;
  std::size_t labels = 0;
  std::size_t messages = 0;
  std::size_t strings = 0;
  std::size_t capture = 0;
  std::size_t mutexes = 0;
  std::size_t control = 0;
  std::size_t segments = 0;
  std::size_t total = 0;
};

// The offsets of a buffer of this geometry; false when the geometry is out of range (the
// tables' own limits) or its size would not fit in a size_t.
bool Compute(const Geometry& geometry, Offsets& offsets);

// Writes what Check reads into the system header at `base`: the magic value, the layout
// version, the byte order, the header and total sizes and the geometry.
void WriteHeader(std::uint8_t* base, const Geometry& geometry, const Offsets& offsets);

// Checks the system header of `size` bytes at `base` (a mapped buffer or a file's contents):
// the magic value, the layout version, the byte order, and a geometry whose sections fit in
// `size`. Fills the geometry and offsets, or says what is wrong in `error`.
// `older`: a buffer of the layout before time marks (KORVIL_BUFFER_LAYOUT_POSITIONAL_TIMES)
// passes too, for readers of saved files; writers and joiners take only the current layout.
bool Check(const std::uint8_t* base, std::size_t size, Geometry& geometry, Offsets& offsets,
           std::string& error, bool older = false);
// The layout version of a buffer that passed Check.
std::uint32_t LayoutVersionOf(const std::uint8_t* base);

// Checks the trace header of a buffer that passed Check: its label, message, string and capture
// counts lie within the tables, and the predefined messages and labels are there. Registration
// and the reader trust these counts; false, with the reason in `error`, when they can't.
bool CheckTables(const std::uint8_t* base, const Geometry& geometry, const Offsets& offsets,
                 std::string& error);

// Gives back the segments whose writer's process is gone (it was killed while it wrote): each
// keeps its entries, counted, and is free to be claimed again. Answers how many it freed.
unsigned ReclaimSegments(std::uint8_t* base, const Offsets& offsets, const Geometry& geometry);

// Frees the process slots whose process is gone: clears their bits in both masks and marks
// their rows as left. A row whose life sign is older than `staleAfterNs` is freed only when its
// pid now names another process than the one that joined (a process that is stopped, or
// slow, keeps its slot). Answers how many it freed.
unsigned ReclaimSlots(std::uint8_t* base, const Offsets& offsets, std::uint64_t staleAfterNs);
// How old a live row's life sign may grow (its trace thread refreshes it every 100 ms)
// before the row is looked at more closely.
constexpr std::uint64_t kStaleLifeSignNs = std::uint64_t{10} * 1000000000u;

// True when the process with this id is gone.
bool ProcessGone(std::uint32_t pid);
// When the process with this id started, in clock ticks after boot; 0 when it can't be told.
std::uint64_t ProcessStartTicks(std::uint32_t pid);
std::uint64_t MonotonicNs();
std::uint64_t WallNs();

inline std::uint64_t LoadMask(const void* at) {
  return __atomic_load_n(static_cast<const std::uint64_t*>(at), __ATOMIC_ACQUIRE);
}

}  // namespace korvil_attach::layout
