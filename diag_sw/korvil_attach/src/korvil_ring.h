// The entry ring shared by the attach step and the reader.
//
// The ring is cut into segments. A writer thread owns one segment at a time and hands out its
// entries one after another without a lock; when the segment is full it gives it back and claims
// the next free one in claim order, passing over segments that live writers own. A thread that
// ends gives its segment back. When every segment is owned, the ring grows by another block of
// segments, up to its largest size; only then is a request refused. A claimed segment that still
// holds entries counts them as overwritten; a request that gets no entry (too large, or no
// segment free) counts as refused.
//
// A reader copies a segment and checks its claim number before and after the copy: a segment
// claimed again meanwhile is skipped, and its entries are counted as overwritten by that claim.
//
// Every entry carries the ring's epoch as it was when the entry was handed out. The epoch
// advances when a thread claims its first segment or gives up its last (its first entry, its
// exit, a refusal) and at every mark, but not when a thread moves on to its next segment, so a
// reader orders entries by (epoch, segment claim, position): one thread's entries keep their
// order (its later segment has the higher claim number), and what a thread wrote before another
// thread started, or after it ended, is read in that order too.
//
// The allocator fills an entry's header (KorvilEntryHeader) but for the index, which the emit
// path writes, 0 until then, and the channel bits of the word beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "korvil/korvil_buffer_format.h"
#include "korvil_attach/korvil_layout.h"

class IQelWinAPIWrapper;

namespace korvil_attach::detail {

constexpr std::size_t kSegmentHeaderSize = layout::kSegmentHeaderBytes;
constexpr std::size_t kEntrySizeOffset = KORVIL_ENTRY_SIZE_OFFSET;
constexpr std::size_t kEntryEpochOffset = KORVIL_ENTRY_EPOCH_OFFSET;
constexpr unsigned kWriterMask = KORVIL_ENTRY_WRITER_MASK;
constexpr std::size_t kMaxBlocks = 32;  // the attached block of segments and those it grew by

using layout::RingControl;
using layout::SegmentHeader;

struct Ring {
  RingControl* control = nullptr;
  std::uint8_t* blocks[kMaxBlocks] = {};  // each of blockSegments segments
  std::uint32_t blockSegments = 0;
  std::uint32_t maxBlocks = 1;
  std::uint32_t count = 0;  // segments in use: whole blocks; raised (atomically) as the ring grows
  std::size_t segmentBytes = 0;
  std::uint8_t* capture = nullptr;  // where the capture area lies, also once capture is off
  bool shared = false;              // a named buffer that other processes map too

  // The segments there are now; the blocks holding them are filled in before the count says so.
  std::uint32_t Count() const { return __atomic_load_n(&count, __ATOMIC_ACQUIRE); }
  SegmentHeader* Segment(std::uint32_t slot) const {
    return reinterpret_cast<SegmentHeader*>(blocks[slot / blockSegments] +
                                            std::size_t{slot % blockSegments} * segmentBytes);
  }
};

// The ring of the attached buffer (empty before the attach).
const Ring& AttachedRing();

// What the attach step hands to the allocator.
struct RingSetUp {
  RingControl* control = nullptr;
  bool created = false;           // a new buffer: the control block is to be filled
  std::uint8_t* first = nullptr;  // the attached block of segments
  std::uint32_t blockSegments = 0;
  std::uint32_t maxBlocks = 1;
  std::size_t segmentBytes = 0;
  std::uint8_t* capture = nullptr;
  bool shared = false;         // a named buffer: it does not grow, and killed writers are reclaimed
  bool sharedMapping = false;  // blocks it grows by are shared with forked children
  std::shared_ptr<IQelWinAPIWrapper> system;  // the calls that map the blocks it grows by
  // A named buffer's base, offsets and geometry, for the reclaim of segments of killed writers.
  std::uint8_t* sharedBase = nullptr;
  layout::Offsets sharedOffsets;
  layout::Geometry sharedGeometry;
};
void SetUpRing(const RingSetUp& setUp);

// The allocator an attached process's emit path calls (KorvilState::allocateEntry).
std::uint8_t* AllocateEntry(std::uint32_t size, std::uint8_t** captureSlot);

// Around a fork: the growth lock is held across it, so that the child does not start with it
// held by a thread it does not have; the child's thread starts without a segment.
void HoldGrowth();
void ReleaseGrowth();
void ForgetWriterInChild();

// Walks the entries in the first `fill` bytes at `data` by their sizes: visit(at, size) for each,
// up to the first whose size is out of range (a torn entry: the rest is lost).
template <typename Visit>
void WalkEntries(const std::uint8_t* data, std::uint32_t fill, Visit&& visit) {
  for (std::uint32_t at = 0; at + KORVIL_ENTRY_HEADER_SIZE <= fill;) {
    const std::uint32_t size = korvil_load16(data + at + kEntrySizeOffset);
    if (size < KORVIL_ENTRY_HEADER_SIZE || size > fill - at) break;
    visit(at, size);
    at += size;
  }
}

}  // namespace korvil_attach::detail
