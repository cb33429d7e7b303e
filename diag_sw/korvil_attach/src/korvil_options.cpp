/*
 * Checks the options for making a buffer and converts them to a Geometry, or replaces them with
 * the values stored in a joined buffer's header.
 */
#include "korvil_options.h"

#include <algorithm>

#include "korvil/korvil_buffer_format.h"
#include "korvil_ring.h"

namespace korvil_attach::detail {

// Each preset needs a label entry and room for a name of the greatest length plus two bytes. The
// segment count is capped so that its product with kMaxBlocks fits in 32 bits.
bool ValidOptions(const Options& o) {
  if (o.labels < KORVIL_LABEL_FIXED_COUNT + o.refPresets.size() ||
      o.messages < KORVIL_MESSAGE_PREDEFINED_COUNT || o.strings > KORVIL_STRING_CAPACITY_MAX ||
      o.strings < KORVIL_STRING_CAPACITY_MIN + (KORVIL_LABEL_NAME_MAX + 2) * o.refPresets.size() ||
      o.segmentBytes < kSegmentHeaderSize + KORVIL_ENTRY_HEADER_SIZE ||
      o.segmentBytes % KORVIL_SECTION_ALIGN != 0 || o.ringBytes < o.segmentBytes ||
      o.ringBytes / o.segmentBytes > 0xFFFFFFFFu / kMaxBlocks)
    return false;
  return o.sizeMask >= KORVIL_ENTRY_HEADER_SIZE && o.maxLevel <= KORVIL_LEVEL_3;
}

layout::Geometry GeometryOf(const Options& o) {
  layout::Geometry g;
  g.labels = o.labels;
  g.messages = o.messages;
  g.strings = std::max(o.strings, KORVIL_STRING_CAPACITY_MIN);
  g.segmentBytes = o.segmentBytes;
  // Valid options keep the divisor nonzero. A remainder is dropped: 1000000 bytes in segments of
  // 65536 make 15 segments, 983040 bytes.
  g.segments = static_cast<std::uint32_t>(o.ringBytes / o.segmentBytes);
  return g;
}

// The options a joiner works with: the buffer's own.
Options JoinedOptions(const layout::SystemHeader& h, const Options& asked) {
  Options o = asked;
  o.labels = static_cast<std::uint16_t>(h.labels);
  o.messages = h.messages;
  o.strings = h.strings;
  o.segmentBytes = h.segmentBytes;
  o.ringBytes = h.segmentBytes * h.segments;
  o.maxRingBytes = o.ringBytes;
  o.roundAdd = h.roundAdd;
  o.sizeMask = h.sizeMask;
  o.maxLevel = h.maxLevel;
  o.capture = h.capture != 0;
  o.mutexMode = true;
  o.refPresets.clear();
  return o;
}

}  // namespace korvil_attach::detail
