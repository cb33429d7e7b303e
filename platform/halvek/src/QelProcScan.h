// Reading /proc: the process ids it lists and small files under a process's folder. Internal to
// halvek; every call works relative to one descriptor of /proc, so a scan costs one path lookup
// per entry it looks at.
#pragma once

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

// Device and inode of the file at the path, links followed.
bool StatFile(const char* path, struct stat& st);

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The whole of a file relative to `dirFd` into `content` (reused); false when it can't be read.
bool ReadSmallFile(int dirFd, const char* name, std::string& content);

}  // namespace halvek::detail
