// Reading /proc: the process ids it lists and small files under a process's folder; and the
// directory streams halvek reads through descriptors. Internal to halvek; every call works
// relative to one descriptor of /proc, so a scan costs one path lookup per entry it looks at.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace halvek::detail {

// A descriptor of /proc, closed at the end of the scope; -1 when /proc can't be opened.
class ProcDir {
 public:
  ProcDir();
  ~ProcDir();
  ProcDir(const ProcDir&) = delete;
  ProcDir& operator=(const ProcDir&) = delete;

  int fd() const { return m_fd; }
  // The ids of the processes /proc lists now, ascending.
  std::vector<unsigned> ProcessIds() const;

 private:
  int m_fd;
};

// A stream on the directory `name` relative to `dirFd` ("." for that directory itself), on a
// descriptor of its own, so that closing the stream leaves `dirFd` open; dirfd() gives the
// stream's descriptor. Null with errno set when it can't be opened.
DIR* OpenDirAt(int dirFd, const char* name);

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The whole of a file relative to `dirFd` into `content` (reused); false when it can't be read.
bool ReadSmallFile(int dirFd, const char* name, std::string& content);

}  // namespace halvek::detail
