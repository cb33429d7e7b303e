// A process of the Windows shared-buffer tests: attaches to the buffer its second argument names
// and does what the first says. Each mode first prints one line of what it attached to.
//   write NAME COUNT   "slot N"; after a line on stdin (or its end), COUNT points "write %u",
//                      then it ends normally, through its exit sequence
//   env COUNT          attached (or not) from TOLVANE_TRACE as the process started:
//                      "attached A slot N"; then COUNT points "env %u"
//   hold NAME          "slot N"; on the line "lock" takes the string lock and answers "locked";
//                      runs until its stdin ends, or until it is ended from outside
//   make NAME          creates the buffer and never finishes it: "made"; ends after a line on
//                      stdin, the buffer left unfinished
#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "korvil/korvil_lock.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_shared.h"

KORVIL_MODULE("probe");

namespace {

unsigned Count(const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 10)); }

bool AttachTo(const char* name) {
  korvil_attach::Options options;
  options.bufferName = name;
  options.ringBytes = std::size_t{1} << 20;
  if (korvil_attach::Attach(options)) return true;
  std::cout << "attach: " << korvil_attach::LastError() << std::endl;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  std::string line;
  if (mode == "env") {
    std::cout << "attached " << korvil_attach::IsAttached() << " slot "
              << korvil_attach::Shared().slot << std::endl;
    for (unsigned i = 0; i < Count(argv[2]); ++i) KORVIL_TRACE(KORVIL_LEVEL_INF, "env %u", i);
    return 0;
  }
  if (mode == "make") {
    korvil_attach::layout::Geometry geometry;
    geometry.labels = 16;
    geometry.messages = 64;
    geometry.strings = 2048;
    geometry.segmentBytes = 1024;
    geometry.segments = 4;
    korvil_attach::Mapping mapping;
    std::string error;
    if (!korvil_attach::CreateOrJoin(argv[2], geometry, mapping, error) || !mapping.created) {
      std::cout << "make: " << error << std::endl;
      return 1;
    }
    std::cout << "made" << std::endl;
    std::getline(std::cin, line);
    ::ExitProcess(0);  // its handles go with it, the buffer unfinished
  }
  if (!AttachTo(argv[2])) return 1;
  std::cout << "slot " << korvil_attach::Shared().slot << std::endl;
  if (mode == "write") {
    std::getline(std::cin, line);
    for (unsigned i = 0; i < (argc > 3 ? Count(argv[3]) : 0); ++i)
      KORVIL_TRACE(KORVIL_LEVEL_INF, "write %u", i);
    return 0;
  }
  if (mode == "hold") {
    while (std::getline(std::cin, line)) {
      if (line != "lock") continue;
      korvil_lock(KORVIL_LOCK_STRINGS);
      std::cout << "locked" << std::endl;
    }
    return 0;
  }
  return 2;
}
