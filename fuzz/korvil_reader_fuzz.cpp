// Fuzzes the trace reader of an attached buffer with any bytes as the entries of a segment, or
// of the capture area. The process registers a few points first (value points of several
// formats, a text point, a capture-once point), so that the entries' message indices reach real
// messages as well as unknown ones. Every record must come from inside the bytes given and
// carry a text no longer than a formatted text can be.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_require.h"
#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_state.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "korvil_ring.h"

KORVIL_MODULE("fuzzed");

namespace {

using tolvane_fuzz::Require;

void RegisterPoints() {
  const std::uint64_t wide = 0x0123456789ABCDEFull;
  KORVIL_TRACE(KORVIL_LEVEL_INF, "no value");
  KORVIL_TRACE(KORVIL_LEVEL_INF, "one %d", 1);
  KORVIL_TRACE(KORVIL_LEVEL_WRN, "two %u %x", 2u, 3u);
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "wide %llx and %'d", wide, 4);
  KORVIL_TRACE(KORVIL_LEVEL_INF, "short %hd", static_cast<short>(5));
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%d %d %d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "text %s", "point");
  KORVIL_TRACE_VALUES_(korvil_module_, __FILE__, KORVIL_LEVEL_SYS_ERR,
                       KORVIL_KIND_FIXED_TEXT | KORVIL_KIND_CAPTURE_ONCE, "captured %X", 6u);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvil_attach::Options options;
  options.ringBytes = std::size_t{1} << 20;
  options.maxRingBytes = options.ringBytes;
  options.segmentBytes = std::size_t{16} << 10;
  korvil_attach::Attach(options);
  RegisterPoints();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool intoCapture = (data[0] & 1) != 0;
  ++data;
  --size;
  const korvil_attach::detail::Ring& ring = korvil_attach::detail::AttachedRing();
  std::size_t room;
  if (intoCapture) {
    room = KORVIL_CAPTURE_SIZE;
    const std::size_t fill = size < room ? size : room;
    std::memcpy(ring.capture, data, fill);
    korvil_state.header->captureFill = static_cast<std::uint32_t>(fill);
    for (const korvil_attach::Record& record : korvil_attach::ReadCapture()) {
      Require(record.raw.size() >= KORVIL_ENTRY_HEADER_SIZE && record.raw.size() <= fill);
      Require(record.text.size() < KORVIL_TEXT_SIZE + 200);
      (void)korvil_attach::FormatLine(record);
    }
    korvil_state.header->captureFill = 0;
    return 0;
  }
  // The last segment of the ring, which no writer of this process owns: claimed, not open.
  korvil_attach::detail::SegmentHeader* segment = ring.Segment(ring.Count() - 1);
  room = ring.segmentBytes - korvil_attach::detail::kSegmentHeaderSize;
  const std::size_t fill = size < room ? size : room;
  std::memcpy(reinterpret_cast<std::uint8_t*>(segment) + korvil_attach::detail::kSegmentHeaderSize,
              data, fill);
  segment->fill = static_cast<std::uint32_t>(fill);
  segment->open = 0;
  segment->claim = 1u << 30;
  for (const korvil_attach::Record& record : korvil_attach::ReadSince(korvil_attach::Mark{})) {
    Require(record.raw.size() >= KORVIL_ENTRY_HEADER_SIZE && record.raw.size() <= room);
    Require(record.text.size() < KORVIL_TEXT_SIZE + 200);
    (void)korvil_attach::FormatLine(record);
  }
  segment->claim = 0;
  segment->fill = 0;
  return 0;
}
