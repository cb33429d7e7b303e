// A process of the shared-buffer tests: attaches to the buffer its first argument names and
// writes what the second says.
//   write NAME COUNT     after a line on stdin (or its end), COUNT points "write %u"; then it
//                        ends normally, through its exit sequence
//   spin NAME COUNT      as write, in a buffer it creates with a small ring, "spin %u", at once;
//                        prints "spinning" once its first point is written
//   hold NAME            on each line of stdin: one INF and one SYS_ERR point, "late" also the
//                        points of a second module; answers "done" each time
//   texts NAME           a text point of each of a few texts an export must escape
//   threads NAME COUNT   three threads, each COUNT points "thread %u point %u", every third a
//                        warning
//   lock NAME            takes the string lock and waits to be killed
//   fixture NAME         in a buffer it creates with the smallest tables and a ring of four
//                        segments of 1 KiB: values of each width, texts, a warning, a second
//                        thread, and more than the ring holds (what made the trace files that
//                        tests/korvil_shared/data holds)
// Each first prints "slot N" (its process slot, 0 for none).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "korvil/korvil_lock.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"

KORVIL_MODULE("tolvane");

void WriteLatePoints();

// Texts an export must escape.
const char* const kAwkwardTexts[] = {
    "quote \" and backslash \\", "line\nbreak, and comma",
    "tab\tbell\a escape\x1b",    "bad utf-8 \xff\xfe and a cut \xe2\x82",
    "\xc3\xa9t\xc3\xa9 ok",
};

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  korvil_attach::Options options;
  options.bufferName = argv[2];
  if (const char* ring = std::getenv("PROBE_RING_MB")) {  // for measuring by hand
    options.ringBytes = std::size_t{std::strtoul(ring, nullptr, 10)} << 20;
    options.maxRingBytes = options.ringBytes;
  }
  if (mode == "spin") {
    options.ringBytes = std::size_t{256} << 10;
    options.segmentBytes = std::size_t{4} << 10;
  }
  if (mode == "fixture") {
    options.labels = 16;
    options.messages = 64;
    options.strings = 2048;
    options.moduleList = 16;
    options.ringBytes = options.maxRingBytes = 4096;
    options.segmentBytes = 1024;
    options.capture = false;
  }
  if (!korvil_attach::Attach(options)) {
    std::cerr << "attach: " << korvil_attach::LastError() << "\n";
    return 1;
  }
  std::cout << "slot " << korvil_attach::Shared().slot << std::endl;
  const unsigned count = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 0;
  if (mode == "write") {
    std::string go;
    std::getline(std::cin, go);  // waits for the test, or for its stdin to close
    for (unsigned i = 0; i < count; ++i) KORVIL_TRACE(KORVIL_LEVEL_INF, "write %u", i);
  } else if (mode == "spin") {
    for (unsigned i = 0; i < count; ++i) {
      KORVIL_TRACE(KORVIL_LEVEL_INF, "spin %u", i);
      if (i == 0) std::cout << "spinning" << std::endl;
    }
  } else if (mode == "hold") {
    std::string line;
    while (std::getline(std::cin, line)) {
      KORVIL_TRACE(KORVIL_LEVEL_INF, "hold info");
      KORVIL_TRACE(KORVIL_LEVEL_SYS_ERR, "hold system error");
      if (line == "late") WriteLatePoints();
      std::cout << "done" << std::endl;
    }
  } else if (mode == "texts") {
    for (const char* text : kAwkwardTexts) KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%s", text);
  } else if (mode == "threads") {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 3; ++t)
      threads.emplace_back([t, count]() {
        for (unsigned i = 0; i < count; ++i) {
          if (i % 3 == 2)
            KORVIL_TRACE(KORVIL_LEVEL_WRN, "thread %u point %u", t, i);
          else
            KORVIL_TRACE(KORVIL_LEVEL_INF, "thread %u point %u", t, i);
        }
      });
    for (std::thread& thread : threads) thread.join();
  } else if (mode == "fixture") {
    for (unsigned i = 0; i < 250; ++i) KORVIL_TRACE(KORVIL_LEVEL_INF, "cycle %u", i);
    KORVIL_TRACE(KORVIL_LEVEL_INF, "axis %d at %u, wide %llX", -3, 250u, 0x123456789ABCull);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_WRN, "section \"%s\" not found", "ShmAxis");
    std::thread([]() { KORVIL_TRACE(KORVIL_LEVEL_ERR, "second writer %u", 2u); }).join();
  } else if (mode == "lock") {
    korvil_lock(KORVIL_LOCK_STRINGS);
    std::cout << "locked" << std::endl;
    for (;;) pause();
  }
  return 0;
}
