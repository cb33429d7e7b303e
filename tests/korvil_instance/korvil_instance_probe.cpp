// A process that uses the trace facility and tells what its trace instance is:
//   korvil_instance_probe [hold]
// prints "instance=", "slot=", "name=" lines and "ready", then, with "hold", keeps its instance
// until its stdin closes.
//   korvil_instance_probe daemon
// is started with its standard descriptors closed, a report pipe as descriptor 3 and a hold pipe
// as descriptor 4. Like a daemon it writes a line to descriptors 1 and 2 and then points 0, 1 and
// 2 at /dev/null; it reports on 3 and holds its instance until 4 closes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "korvil/korvil_instance.h"

namespace {

void Report(FILE* to) {
  std::fprintf(to, "instance=%u\nslot=%u\nname=%s\nready\n",
               static_cast<unsigned>(korvil_instance.instanceNumber), korvil_thread_slot(),
               korvil_instance.processName);
  std::fflush(to);
}

void Hold(int descriptor) {
  char buffer[64];
  while (read(descriptor, buffer, sizeof buffer) > 0) {
  }
}

int Daemon() {
  constexpr char kStray[] = "stray output\n";
  (void)!write(1, kStray, sizeof kStray - 1);
  (void)!write(2, kStray, sizeof kStray - 1);
  const int null = open("/dev/null", O_RDWR);
  for (int standard = 0; standard <= 2; ++standard)
    if (null != standard) dup2(null, standard);
  if (null > 2) close(null);
  FILE* report = fdopen(3, "w");
  if (report == nullptr) return 1;
  Report(report);
  Hold(4);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "daemon") == 0) return Daemon();
  Report(stdout);
  if (argc > 1 && std::strcmp(argv[1], "hold") == 0) Hold(0);
  return 0;
}
