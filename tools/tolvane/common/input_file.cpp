/*
 * The size bound is checked twice, on the status of the open descriptor and again on the bytes as
 * they arrive. Type and size are asked of the descriptor and not of the path, so what was checked
 * is what gets read. The caller owns a descriptor from OpenInputFile until CloseInputFile;
 * ReadableInput does the whole round itself and drops the bytes.
 */
#include "input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane_cli {

std::string BoundText(std::size_t maxBytes) {
  // Whole multiples of 1 MiB lose their low 20 bits: 16777216 gives "16 MiB", while 1000 stays
  // "1000 bytes".
  if (maxBytes % (1u << 20) == 0) return std::to_string(maxBytes >> 20) + " MiB";
  return std::to_string(maxBytes) + " bytes";
}

int OpenInputFile(const std::string& file, std::size_t maxBytes, std::string& problem) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
  // below can refuse it.
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    problem = std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0)
    problem = std::strerror(errno);
  else if (S_ISDIR(status.st_mode))
    problem = std::strerror(EISDIR);
  else if (!S_ISREG(status.st_mode))
    problem = "not a regular file";
  else if (static_cast<std::uint64_t>(status.st_size) > maxBytes)
    problem = "larger than " + BoundText(maxBytes);
  else
    return descriptor;
  // Every refusal after the open ends here, so -1 never leaves a descriptor open.
  close(descriptor);
  return -1;
}

void CloseInputFile(int descriptor) { close(descriptor); }

bool ReadAllBounded(int descriptor, std::size_t maxBytes, std::string& bytes,
                    std::string& problem) {
  bytes.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    // A nonblocking descriptor has nothing yet: poll sleeps without a timeout until data or a
    // hang-up comes, then the read is tried again.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{descriptor, POLLIN, 0};
      if (poll(&wait, 1, -1) < 0 && errno != EINTR) {
        problem = std::strerror(errno);
        return false;
      }
      continue;
    }
    if (got < 0) {
      problem = std::strerror(errno);
      return false;
    }
    // The bound holds for what is kept: a file may grow while it is read.
    if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
      problem = "larger than " + BoundText(maxBytes);
      return false;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string ReasonOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return std::string();
  return std::string(": ") + std::strerror(errno);
}

bool ReadableInput(const std::string& file, std::size_t maxBytes, std::string& problem) {
  const int descriptor = OpenInputFile(file, maxBytes, problem);
  if (descriptor < 0) return false;
  std::string bytes;
  const bool read = ReadAllBounded(descriptor, maxBytes, bytes, problem);
  close(descriptor);
  return read;
}

}  // namespace tolvane_cli
