/// @file
/// The layout of a trace buffer as the attach step maps it, the same for a private buffer, a
/// shared one and a saved trace file:
///
///   system header (0x200)   magic, layout version, byte order, the geometry below, the flags
///                           word at 0xB4 and the process mask at 0x12C that the exit sequence
///                           reads
///   process block           its mask of live rows at 0x20, then one row per process slot 1..64
///   trace header (0x100)    then the label table, the message table, the string area, the
///                           capture area, the seven lock mutexes, the ring's control block and
///                           the ring's segments
///
/// Every section's offset follows from the geometry alone, so a reader checks a buffer or a file
/// by computing the offsets again and comparing the size it was given.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvil_attach::layout {

constexpr char kMagic[8] = {'k', 'o', 'r', 'v', 'i', 'l', 'T', 'B'};
constexpr std::uint32_t kLayoutVersion = 1;
constexpr std::uint16_t kByteOrder = 0x0102;  // stored in the writer's order
constexpr std::uint32_t kReady = 0x52454459;  // "READY": the creator has filled the buffer
constexpr std::size_t kSystemHeaderBytes = 0x200;
constexpr unsigned kProcessSlots = 64;
constexpr std::size_t kProcessNameBytes = 60;
constexpr std::size_t kLockCount = 7;
constexpr std::size_t kCaptureBytes = 4096;
constexpr std::size_t kSegmentHeaderBytes = 64;
// The level byte before a preset channel label's name: above 9, so its module sets it.
constexpr std::uint8_t kLevelNotSet = 0x7F;

// What a buffer holds, as the system header stores it.
struct Geometry {
  std::uint32_t labels = 0;
  std::uint32_t messages = 0;
  std::uint32_t strings = 0;
  std::uint64_t segmentBytes = 0;
  std::uint32_t segments = 0;  // of the attached block; a shared buffer does not grow
};

struct SystemHeader {
  char magic[8];
  std::uint32_t layoutVersion;
  std::uint16_t byteOrder;
  std::uint16_t headerBytes;
  std::uint64_t totalBytes;
  std::uint32_t labels;
  std::uint32_t messages;
  std::uint32_t strings;
  std::uint32_t segments;
  std::uint64_t segmentBytes;
  std::uint32_t roundAdd;
  std::uint16_t sizeMask;
  std::uint8_t maxLevel;
  std::uint8_t capture;
  std::uint64_t counterRate;  // ticks per second of the times in segment headers and rows
  std::uint64_t createdNs;    // wall clock
  std::uint32_t ready;        // kReady once the creator has filled the buffer
  std::uint32_t reserved4C;
  std::uint64_t createdMonoNs;  // monotonic clock at the same moment as createdNs
  std::uint8_t reserved58[0xB4 - 0x58];
  std::uint32_t flags;  // 0xB4: the terminate flag
  std::uint8_t reservedB8[0x12C - 0xB8];
  std::uint8_t processMask[8];  // 0x12C: bit n set: process slot n + 1 taken
  std::uint8_t reserved134[0x200 - 0x134];
};
static_assert(offsetof(SystemHeader, counterRate) == 0x38);
static_assert(offsetof(SystemHeader, flags) == 0xB4);
static_assert(offsetof(SystemHeader, processMask) == 0x12C);
static_assert(sizeof(SystemHeader) == kSystemHeaderBytes);

// A row of the process table: slot n lies in row n - 1.
constexpr std::uint32_t kRowFree = 0;
constexpr std::uint32_t kRowLive = 1;
constexpr std::uint32_t kRowLeft = 2;  // its process left (or was found gone); kept for its name
struct ProcessRow {
  std::uint32_t pid;
  std::uint32_t state;
  std::uint16_t instance;
  std::uint16_t reserved0A[3];
  std::uint64_t startNs;     // wall clock
  std::uint64_t lifeSignNs;  // monotonic clock, refreshed by the process's trace thread
  char name[kProcessNameBytes];
  std::uint8_t reserved5C[4];
  // When the process started, in clock ticks after boot (0: not known): tells the process that
  // joined from another that got its pid later.
  std::uint64_t startTicks;
  std::uint8_t reserved68[0x80 - 0x68];
};
static_assert(offsetof(ProcessRow, name) == 0x20);
static_assert(offsetof(ProcessRow, startTicks) == 0x60);
static_assert(sizeof(ProcessRow) == 0x80);

// Every process that joined, slot or not, also leaves its row in a history of the last
// kHistoryRows, so that the entries of a process whose slot went to another keep its name.
constexpr unsigned kHistoryRows = 256;
struct ProcessBlock {
  std::uint8_t reserved00[0x20];
  std::uint64_t mask;         // 0x20: bit n set: row n is live
  std::uint64_t historyNext;  // rows written to the history, raised atomically
  std::uint8_t reserved30[0x40 - 0x30];
  ProcessRow rows[kProcessSlots];
  ProcessRow history[kHistoryRows];
};
static_assert(offsetof(ProcessBlock, mask) == 0x20);

// The ring segment's header as the allocator keeps it.
struct SegmentHeader {
  std::uint64_t claim;  // 1-based claim number, 0 = never claimed
  std::uint32_t fill;   // bytes of entries behind the header
  std::uint32_t count;  // entries in the segment, stored when its writer gives it up
  std::uint32_t open;   // 1 while a writer owns the segment
  std::uint32_t writer;
  std::uint32_t pid;        // the process that claimed it
  std::uint32_t slot;       // its process slot, 0 = none
  std::uint64_t claimNs;    // monotonic clock at the claim
  std::uint64_t closeNs;    // monotonic clock when it was given up, 0 while open
  std::uint64_t prevClaim;  // the claim this one replaced, 0 for none
  std::uint32_t prevCount;  // the entries that claim held: what a reader that missed it lost
  std::uint8_t reserved3C[4];
};
static_assert(sizeof(SegmentHeader) == kSegmentHeaderBytes);

// The ring's control block.
struct alignas(64) RingControl {
  alignas(64) std::uint32_t epoch;  // read by every entry, written rarely
  alignas(64) std::uint64_t nextClaim;
  std::uint64_t overwritten;
  std::uint64_t refused;
  std::uint32_t writers;
  std::uint32_t segments;  // segments of the attached block
  std::uint64_t segmentBytes;
  std::uint64_t releases;  // segments given back (and blocks grown): a refused writer looks again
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

constexpr std::size_t kControlBytes = 192;  // the ring's control block
static_assert(sizeof(RingControl) <= kControlBytes);
constexpr std::size_t kMutexBytes = 64;  // room for one lock mutex
static_assert(sizeof(pthread_mutex_t) <= kMutexBytes);

// The offsets of a buffer of this geometry; false when the geometry is out of range (the
// tables' own limits) or its size would not fit in a size_t.
bool Compute(const Geometry& geometry, Offsets& offsets);

// Writes what Check reads into the system header at `base`: the magic value, the layout
// version, the byte order, the header and total sizes and the geometry.
void WriteHeader(std::uint8_t* base, const Geometry& geometry, const Offsets& offsets);

// Checks the system header of `size` bytes at `base` (a mapped buffer or a file's contents):
// the magic value, the layout version, the byte order, and a geometry whose sections fit in
// `size`. Fills the geometry and offsets, or says what is wrong in `error`.
bool Check(const std::uint8_t* base, std::size_t size, Geometry& geometry, Offsets& offsets,
           std::string& error);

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
