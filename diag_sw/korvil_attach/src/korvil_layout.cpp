#include "korvil_attach/korvil_layout.h"

#include <cstring>

#include "korvil/korvil_state.h"

namespace korvil_attach::layout {
namespace {

constexpr std::size_t AlignUp(std::size_t value, std::size_t to) {
  return (value + to - 1) / to * to;
}

// Sizes a trace header, its tables and entries can describe (16-bit counts and offsets).
constexpr std::uint32_t kTableMax = 0xFFFF;
constexpr std::uint64_t kSegmentMax = std::uint64_t{1} << 30;
constexpr std::uint64_t kRingMax = std::uint64_t{1} << 40;
constexpr std::size_t kTraceHeaderBytes = 0x100;
constexpr std::size_t kLabelBytes = 4;
constexpr std::size_t kMessageBytes = 10;

}  // namespace

bool Compute(const Geometry& g, Offsets& o) {
  if (g.labels < 2 || g.labels > kTableMax || g.messages < 6 || g.messages > kTableMax ||
      g.strings < 256 || g.strings > kTableMax || g.segments == 0 ||
      g.segmentBytes < kSegmentHeaderBytes + 16 || g.segmentBytes > kSegmentMax ||
      g.segmentBytes % 64 != 0 || g.segmentBytes * g.segments > kRingMax)
    return false;
  o.process = kSystemHeaderBytes;
  o.header = AlignUp(o.process + sizeof(ProcessBlock), 64);
  o.labels = o.header + kTraceHeaderBytes;
  o.messages = o.labels + std::size_t{g.labels} * kLabelBytes;
  o.strings = o.messages + std::size_t{g.messages} * kMessageBytes;
  o.capture = AlignUp(o.strings + g.strings, 64);
  o.mutexes = o.capture + kCaptureBytes;
  o.control = o.mutexes + kLockCount * kMutexBytes;
  o.segments = AlignUp(o.control + kControlBytes, 4096);
  o.total = o.segments + static_cast<std::size_t>(g.segmentBytes * g.segments);
  return true;
}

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

bool Check(const std::uint8_t* base, std::size_t size, Geometry& g, Offsets& o,
           std::string& error) {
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
  if (h.layoutVersion != kLayoutVersion || h.headerBytes != kSystemHeaderBytes) {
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
  if (o.total != h.totalBytes || o.total > size) {
    error = "a trace buffer whose size (" + std::to_string(size) +
            " bytes) disagrees with its layout (" + std::to_string(o.total) + " bytes)";
    return false;
  }
  if (h.sizeMask < 16 || h.maxLevel > 9) {
    error = "a trace buffer with an entry size mask or a level out of range";
    return false;
  }
  return true;
}

bool CheckTables(const std::uint8_t* base, const Geometry& g, const Offsets& o,
                 std::string& error) {
  KorvilHeader header;
  std::memcpy(&header, base + o.header, sizeof header);
  if (header.labelCount > g.labels || header.refStart > g.labels ||
      header.messageCount > g.messages || header.stringFill > g.strings ||
      header.captureFill > kCaptureBytes) {
    error = "a trace buffer whose table counts exceed its tables";
    return false;
  }
  if (header.messageCount < KORVIL_MESSAGE_PREDEFINED_COUNT || header.labelCount < 2) {
    error = "a trace buffer without its predefined messages";
    return false;
  }
  return true;
}

}  // namespace korvil_attach::layout
