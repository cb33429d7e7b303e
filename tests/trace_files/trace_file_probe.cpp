// trace_file_probe FILE: attaches a buffer of its own (small tables, a ring of four segments of
// 1 KiB that does not grow), writes values of each width, texts that need escaping, a warning,
// a point of a second thread and more than the ring holds, and saves the buffer as the trace file
// FILE. The same on every system, so that what one saves the other reads.
#include <iostream>
#include <string>
#include <thread>

#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"

KORVIL_MODULE("tolvane");

int main(int argc, char** argv) {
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
