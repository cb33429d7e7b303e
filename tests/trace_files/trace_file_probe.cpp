// trace_file_probe FILE: attaches a buffer of its own (small tables, a ring of four segments of
// 1 KiB that does not grow), writes values of each width, texts that need escaping, a warning,
// a point of a second thread and more than the ring holds, and saves the buffer as the trace file
// FILE. The same on every system, so that what one saves the other reads.
//
// trace_file_probe --writers PROCESSES WRITERS FILE: saves a trace file as no host writes one but
// anyone can make: PROCESSES processes of WRITERS writers each (at most 2047), one entry apiece.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_reader.h"

KORVIL_MODULE("tolvane");

namespace {

namespace layout = korvil_attach::layout;

int SaveManyWriters(std::uint32_t processes, std::uint32_t writers, const std::string& path) {
  if (processes == 0 || writers == 0 || writers > KORVIL_ENTRY_WRITER_MASK) return 2;
  const std::uint32_t fill = writers * static_cast<std::uint32_t>(KORVIL_ENTRY_HEADER_SIZE);
  layout::Geometry g;
  g.labels = KORVIL_LABEL_FIXED_COUNT;
  g.messages = KORVIL_MESSAGE_PREDEFINED_COUNT;
  g.strings = KORVIL_STRING_CAPACITY_MIN;
  g.segments = processes;
  g.segmentBytes = (layout::kSegmentHeaderBytes + fill + KORVIL_SECTION_ALIGN - 1) /
                   KORVIL_SECTION_ALIGN * KORVIL_SECTION_ALIGN;
  layout::Offsets o;
  if (!layout::Compute(g, o)) return 2;
  std::vector<std::uint8_t> image(o.total);
  layout::WriteHeader(image.data(), g, o);
  auto* system = reinterpret_cast<layout::SystemHeader*>(image.data());
  system->sizeMask = 0xFFF0;
  system->counterRate = 1000000000u;
  system->ready = layout::kReady;
  auto* header = reinterpret_cast<KorvilHeader*>(image.data() + o.header);
  header->labelCount = header->refStart = KORVIL_LABEL_FIXED_COUNT;
  header->messageCount = KORVIL_MESSAGE_PREDEFINED_COUNT;
  for (std::uint32_t p = 0; p < processes; ++p) {
    std::uint8_t* segment = image.data() + o.segments + p * g.segmentBytes;
    layout::SegmentHeader head{};
    head.claim = p + 1;
    head.fill = fill;
    head.count = writers;
    head.pid = 1000 + p;
    std::memcpy(segment, &head, sizeof head);
    for (std::uint32_t w = 0; w < writers; ++w) {
      KorvilEntryHeader entry{};
      entry.index = static_cast<std::uint16_t>(KORVIL_MESSAGE_SHORT_VALUE);
      entry.channel = static_cast<std::uint16_t>(w + 1);
      entry.size = KORVIL_ENTRY_HEADER_SIZE;
      std::memcpy(segment + layout::kSegmentHeaderBytes + w * KORVIL_ENTRY_HEADER_SIZE, &entry,
                  sizeof entry);
    }
  }
  std::string error;
  if (!korvil_attach::SaveFile(path, image, system->counterRate, error)) {
    std::cerr << "save: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--writers")
    return SaveManyWriters(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                           static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
  if (argc != 2) return 2;
  korvil_attach::Options options;
  options.labels = 16;
  options.messages = 64;
  options.strings = 2048;
  options.moduleList = 16;
  options.ringBytes = options.maxRingBytes = 4096;
  options.segmentBytes = 1024;
  options.capture = false;
  if (!korvil_attach::Attach(options)) {
    std::cerr << "attach: " << korvil_attach::LastError() << "\n";
    return 1;
  }
  for (unsigned i = 0; i < 250; ++i) KORVIL_TRACE(KORVIL_LEVEL_INF, "cycle %u", i);
  KORVIL_TRACE(KORVIL_LEVEL_INF, "axis %d at %u, wide %llX", -3, 250u, 0x123456789ABCull);
  for (const char* text :
       {"quote \" and backslash \\", "line\nbreak, and comma", "tab\tbell\a escape\x1b",
        "bad utf-8 \xff\xfe and a cut \xe2\x82", "\xc3\xa9t\xc3\xa9 ok"})
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%s", text);
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_WRN, "section \"%s\" not found", "ShmAxis");
  std::thread([]() { KORVIL_TRACE(KORVIL_LEVEL_ERR, "second writer %u", 2u); }).join();
  std::string error;
  if (!korvil_attach::SaveAttached(argv[1], error)) {
    std::cerr << "save: " << error << "\n";
    return 1;
  }
  return 0;
}
