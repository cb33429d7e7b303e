#include "trace_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"

namespace tolvane_cli {
namespace {

volatile sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

}  // namespace

void CatchInterrupts() {
  struct sigaction stop {};
  stop.sa_handler = OnInterrupt;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
}

bool Interrupted() { return interrupted != 0; }

void Pause(unsigned milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

bool MadeAgain(const std::string& name, std::uint64_t createdMonoNs) {
  const int fd = shm_open(korvil_attach::SharedObjectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  korvil_attach::layout::SystemHeader system{};
  const bool read = pread(fd, &system, sizeof system, 0) == static_cast<ssize_t>(sizeof system);
  close(fd);
  return read && system.ready == korvil_attach::layout::kReady &&
         system.createdMonoNs != createdMonoNs;
}

}  // namespace tolvane_cli
