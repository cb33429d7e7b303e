/*
 * Works out where each section of a trace buffer starts, and decides whether existing bytes can be
 * read as such a buffer. Compute turns a Geometry into Offsets. WriteHeader stores the sizes and
 * the total, and Check feeds the stored sizes back through Compute and compares the totals.
 * CheckTables reads the table header through those offsets, so it must follow a successful Check.
 */
#include "korvil_attach/korvil_layout.h"

#include <cstdint>
#include <cstring>

#include "korvil/korvil_buffer_format.h"

namespace korvil_attach::layout {
namespace {

// Rounds up to a multiple of `to`, which may be any nonzero value: 100 with 64 gives 163 / 64 * 64
// = 128, and 128 stays 128.
constexpr std::size_t AlignUp(std::size_t value, std::size_t to) {
  return (value + to - 1) / to * to;
}

constexpr std::uint64_t kSegmentMax = KORVIL_SEGMENT_MAX_BYTES;
constexpr std::uint64_t kRingMax = std::uint64_t{1} << 40;

}  // namespace

// On a range failure `o` is untouched; when the ring is not addressable, everything but `o.total`
// has already been written.
bool Compute(const Geometry& g, Offsets& o) {
  // Counts and offsets in the tables are 16 bits.
  if (g.labels < KORVIL_LABEL_FIXED_COUNT || g.labels > KORVIL_LABEL_CAPACITY_MAX ||
      g.messages < KORVIL_MESSAGE_PREDEFINED_COUNT || g.messages > KORVIL_MESSAGE_CAPACITY_MAX ||
      g.strings < KORVIL_STRING_CAPACITY_MIN || g.strings > KORVIL_STRING_CAPACITY_MAX ||
      g.segments == 0 || g.segmentBytes < KORVIL_SEGMENT_MIN_BYTES ||
      g.segmentBytes > kSegmentMax || g.segmentBytes % KORVIL_SECTION_ALIGN != 0 ||
      g.segmentBytes * g.segments > kRingMax)
    return false;
  o.process = sizeof(KorvilSystemHeader);
  o.header = AlignUp(o.process + sizeof(KorvilProcessBlock), KORVIL_SECTION_ALIGN);
  o.labels = o.header + sizeof(KorvilHeader);
  o.messages = o.labels + std::size_t{g.labels} * sizeof(KorvilLabel);
  o.strings = o.messages + std::size_t{g.messages} * sizeof(KorvilMessageEntry);
  // g.strings is a byte count, so the string area can end at any offset and the next section has
  // to be rounded up.
  o.capture = AlignUp(o.strings + g.strings, KORVIL_SECTION_ALIGN);
  o.mutexes = o.capture + KORVIL_CAPTURE_SIZE;
  o.control = o.mutexes + KORVIL_LOCK_COUNT * KORVIL_MUTEX_BYTES;
  o.segments = AlignUp(o.control + KORVIL_CONTROL_BYTES, KORVIL_RING_ALIGN);
  // A ring that this process can't address (a 32-bit one) would wrap the total.
  const std::uint64_t ring = g.segmentBytes * g.segments;
  if (ring > SIZE_MAX - o.segments) return false;
  o.total = o.segments + static_cast<std::size_t>(ring);
  return true;
}

// The Offsets must come from this same Geometry, since Check recomputes the total from the stored
// sizes and refuses a header that differs.
void WriteHeader(std::uint8_t* base, const Geometry& g, const Offsets& o) {
  auto* h = reinterpret_cast<SystemHeader*>(base);
  std::memcpy(h->magic, kMagic, sizeof kMagic);
  h->layoutVersion = kLayoutVersion;
  h->byteOrder = kByteOrder;
  h->headerBytes = kSystemHeaderBytes;
  h->totalBytes = o.total;
  h->labels = g.labels;
  h->messages = g.messages;
  h->strings = g.strings;
  h->segments = g.segments;
  h->segmentBytes = g.segmentBytes;
}

// Tests neither magic nor length, so `base` must hold at least a whole SystemHeader.
std::uint32_t LayoutVersionOf(const std::uint8_t* base) {
  SystemHeader h;
  std::memcpy(&h, base, sizeof h);
  return h.layoutVersion;
}

// `g` and `o` are filled before the last tests, so their values count only when the answer is
// true.
bool Check(const std::uint8_t* base, std::size_t size, Geometry& g, Offsets& o, std::string& error,
           bool older) {
  if (size < kSystemHeaderBytes) {
    error = "too short for a trace buffer";
    return false;
  }
  SystemHeader h;
  std::memcpy(&h, base, sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
    error = "not a trace buffer (its magic value does not match)";
    return false;
  }
  if (h.byteOrder != kByteOrder) {
    error = "a trace buffer of the other byte order";
    return false;
  }
  const bool readable = h.layoutVersion == kLayoutVersion ||
                        (older && h.layoutVersion == KORVIL_BUFFER_LAYOUT_POSITIONAL_TIMES);
  if (!readable || h.headerBytes != kSystemHeaderBytes) {
    error = "a trace buffer of layout version " + std::to_string(h.layoutVersion) +
            ", this program reads version " + std::to_string(kLayoutVersion);
    return false;
  }
  g.labels = h.labels;
  g.messages = h.messages;
  g.strings = h.strings;
  g.segments = h.segments;
  g.segmentBytes = h.segmentBytes;
  if (!Compute(g, o)) {
    error = "a trace buffer whose table or ring sizes are out of range";
    return false;
  }
  // The stored total must match exactly, but the bytes given may be longer: with a total of 8192,
  // a size of 12288 passes and 4096 fails.
  if (o.total != h.totalBytes || o.total > size) {
    error = "a trace buffer whose size (" + std::to_string(size) +
            " bytes) disagrees with its layout (" + std::to_string(o.total) + " bytes)";
    return false;
  }
  if (h.sizeMask < KORVIL_ENTRY_HEADER_SIZE || h.maxLevel > KORVIL_LEVEL_3) {
    error = "a trace buffer with an entry size mask or a level out of range";
    return false;
  }
  return true;
}

bool CheckTables(const std::uint8_t* base, const Geometry& g, const Offsets& o,
                 std::string& error) {
  KorvilHeader header;
  std::memcpy(&header, base + o.header, sizeof header);
  // A count equal to its capacity is a full table and passes.
  if (header.labelCount > g.labels || header.refStart > g.labels ||
      header.messageCount > g.messages || header.stringFill > g.strings ||
      header.captureFill > KORVIL_CAPTURE_SIZE) {
    error = "a trace buffer whose table counts exceed its tables";
    return false;
  }
  if (header.messageCount < KORVIL_MESSAGE_PREDEFINED_COUNT ||
      header.labelCount < KORVIL_LABEL_FIXED_COUNT) {
    error = "a trace buffer without its predefined messages";
    return false;
  }
  return true;
}

}  // namespace korvil_attach::layout
