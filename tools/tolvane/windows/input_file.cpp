// The files the commands read, on Windows: opened by their wide path through the C library, so
// that the descriptors are the ones it reads standard input by.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/file_system.h"
#include "common/input_file.h"
#include "kernel/text_encoding.h"

namespace tolvane_cli {

std::string BoundText(std::size_t maxBytes) {
  if (maxBytes % (1u << 20) == 0) return std::to_string(maxBytes >> 20) + " MiB";
  return std::to_string(maxBytes) + " bytes";
}

int OpenInputFile(const std::string& file, std::size_t maxBytes, std::string& problem) {
  // A folder can't be opened as a file here: it is named as such first.
  if (KindOf(file) == PathKind::kDirectory) {
    problem = std::strerror(EISDIR);
    return -1;
  }
  const int descriptor = _wopen(kernel::Utf8ToWide(file).c_str(), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    problem = std::strerror(errno);
    return -1;
  }
  struct _stat64 status {};
  if (_fstat64(descriptor, &status) != 0)
    problem = std::strerror(errno);
  else if ((status.st_mode & _S_IFMT) != _S_IFREG)
    problem = "not a regular file";
  else if (static_cast<std::uint64_t>(status.st_size) > maxBytes)
    problem = "larger than " + BoundText(maxBytes);
  else
    return descriptor;
  _close(descriptor);
  return -1;
}

void CloseInputFile(int descriptor) { _close(descriptor); }

bool ReadAllBounded(int descriptor, std::size_t maxBytes, std::string& bytes,
                    std::string& problem) {
  bytes.clear();
  char chunk[65536];
  for (;;) {
    const int got = _read(descriptor, chunk, sizeof chunk);
    if (got == 0) return true;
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
  struct _stat64 status {};
  if (_wstat64(kernel::Utf8ToWide(path).c_str(), &status) == 0) return std::string();
  return std::string(": ") + std::strerror(errno);
}

bool ReadableInput(const std::string& file, std::size_t maxBytes, std::string& problem) {
  const int descriptor = OpenInputFile(file, maxBytes, problem);
  if (descriptor < 0) return false;
  std::string bytes;
  const bool read = ReadAllBounded(descriptor, maxBytes, bytes, problem);
  _close(descriptor);
  return read;
}

}  // namespace tolvane_cli
