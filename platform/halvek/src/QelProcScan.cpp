#include "QelProcScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace halvek::detail {

ProcDir::ProcDir() : m_fd(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ProcDir::~ProcDir() {
  if (m_fd >= 0) close(m_fd);
}

std::vector<unsigned> ProcDir::ProcessIds() const {
  std::vector<unsigned> ids;
  if (m_fd < 0) return ids;
  DIR* dir = OpenDirAt(m_fd, ".");
  if (dir == nullptr) return ids;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    unsigned long id = 0;
    bool digits = true;
    for (const char* c = name; *c != '\0' && digits; ++c) {
      digits = *c >= '0' && *c <= '9';
      id = id * 10 + static_cast<unsigned long>(*c - '0');
      if (id > 0xFFFFFFFFul) digits = false;
    }
    if (digits) ids.push_back(static_cast<unsigned>(id));
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

DIR* OpenDirAt(int dirFd, const char* name) {
  const int streamFd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (streamFd < 0) return nullptr;
  DIR* dir = fdopendir(streamFd);
  if (dir == nullptr) {
    const int error = errno;
    close(streamFd);
    errno = error;
  }
  return dir;
}

bool ReadSmallFile(int dirFd, const char* name, std::string& content) {
  content.clear();
  const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char chunk[16384];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      content.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

}  // namespace halvek::detail
