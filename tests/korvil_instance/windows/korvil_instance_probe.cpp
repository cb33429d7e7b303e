// A process that uses the trace facility and tells what its trace instance is:
//   korvil_instance_probe [hold]
// prints "instance=", "slot=", "name=" lines and "ready", then, with "hold", keeps its instance
// until its standard input closes.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "korvil/korvil_instance.h"

int main(int argc, char** argv) {
  std::printf("instance=%u\nslot=%u\nname=%s\nready\n",
              static_cast<unsigned>(korvil_instance.instanceNumber), korvil_thread_slot(),
              korvil_instance.processName);
  std::fflush(stdout);
  if (argc > 1 && std::strcmp(argv[1], "hold") == 0) {
    char buffer[64];
    DWORD read = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
    }
  }
  return 0;
}
