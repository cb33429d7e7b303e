// Reading /proc: the process ids it lists and small files under a process's folder; and the
// directory streams halvek reads through descriptors. Internal to halvek; every call works
// relative to one descriptor of /proc, so a scan costs one path lookup per entry it looks at.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <sys/types.h>

#include <string>
#include <unordered_map>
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

// What an fdinfo file (`name` relative to `dirFd`, such as "PID/fdinfo/N") says of an open
// descriptor: the id of the mount it was opened through and the inode number. Read from the
// process's own tables: the descriptor's file system is never asked, so a file system that has
// stopped answering can't hold the reader up. `hasInode` is false on kernels that don't list
// the inode.
struct DescriptorIdentity {
  long mountId = -1;
  unsigned long long inode = 0;
  bool hasInode = false;
};
bool ReadDescriptorIdentity(int dirFd, const char* name, std::string& scratch,
                            DescriptorIdentity& identity);

// The device of each mount a mountinfo file (`name` relative to `dirFd`) lists, by mount id.
bool ReadMountDevices(int dirFd, const char* name, std::string& scratch,
                      std::unordered_map<long, dev_t>& devices);

// Device and inode of what the link `name` relative to `dirFd` leads to (a /proc link such as
// "PID/cwd"), from what the kernel holds already: the file system is not asked to bring them up
// to date, so one that stopped answering does not block the call.
bool StatLinkWithoutSync(int dirFd, const char* name, dev_t& device, ino_t& inode);

}  // namespace halvek::detail
