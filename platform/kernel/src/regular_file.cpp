#include "kernel/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kernel {

// Opened without blocking, so that a FIFO in its place is seen for what it is rather than waited
// on.
bool ReadRegularFile(const NativeName& file, std::uint64_t maxBytes, std::string& bytes) {
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct stat status;
  bool ok = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<std::uint64_t>(status.st_size) <= maxBytes;
  if (ok) bytes.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[16384];
  while (ok) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      ok = errno == EINTR;
      continue;
    }
    // The file may grow while we read it: the bound holds for what we keep, not for fstat.
    ok = bytes.size() + static_cast<std::size_t>(got) <= maxBytes;
    if (ok) bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(descriptor);
  return ok;
}

}  // namespace kernel
