/*
 * Reads process, descriptor and mount facts from /proc, relative to an open directory descriptor.
 * Directory streams and whole-file reads are the base; the parsers for fdinfo and mountinfo text
 * work on a scratch string the caller passes in and can reuse across a scan. Failures come back as
 * false, null or an empty list, since a process may end between being listed and being read.
 */
#include "QelProcScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    // Skips entries such as "self" and names with a leading zero before any number is built.
    if (*name < '1' || *name > '9') continue;
    unsigned long id = 0;
    bool digits = true;
    for (const char* c = name; *c != '\0' && digits; ++c) {
      digits = *c >= '0' && *c <= '9';
      id = id * 10 + static_cast<unsigned long>(*c - '0');
      // Checked after each digit, so id is at most 0xFFFFFFFF before the next multiplication,
      // which a 64-bit unsigned long holds without wrapping.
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
    // close may overwrite errno, and callers are to see why fdopendir failed.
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
    // Read until end of file, as /proc files report no useful size in advance and a read may
    // return less than asked. An error midway returns false with the part already read left in
    // content.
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

namespace {

// The number after `key` at the start of a line of `text`, as the kernel writes it ("ino:\t12").
bool NumberAfter(const std::string& text, const char* key, unsigned long long& number) {
  const std::size_t keyLength = std::strlen(key);
  for (std::size_t at = 0; at < text.size();) {
    // Compared at line starts only, so "ino:" can't match inside another line. The search ends at
    // the first line with the key, even if no number follows it.
    if (text.compare(at, keyLength, key) == 0) {
      const char* start = text.c_str() + at + keyLength;
      char* end = nullptr;
      errno = 0;
      number = std::strtoull(start, &end, 10);
      return end != start && errno == 0;
    }
    const std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos) break;
    at = lineEnd + 1;
  }
  return false;
}

}  // namespace

bool ReadDescriptorIdentity(int dirFd, const char* name, std::string& scratch,
                            DescriptorIdentity& identity) {
  identity = DescriptorIdentity();
  if (!ReadSmallFile(dirFd, name, scratch)) return false;
  unsigned long long number = 0;
  if (!NumberAfter(scratch, "mnt_id:", number)) return false;
  identity.mountId = static_cast<long>(number);
  // A missing inode line is no failure: the mount id still counts, and hasInode tells the caller
  // whether to use inode.
  identity.hasInode = NumberAfter(scratch, "ino:", identity.inode);
  return true;
}

// A mountinfo line: "36 35 98:0 /root /mount-point options ...".
bool ReadMountDevices(int dirFd, const char* name, std::string& scratch,
                      std::unordered_map<long, dev_t>& devices) {
  devices.clear();
  if (!ReadSmallFile(dirFd, name, scratch)) return false;
  const char* line = scratch.c_str();
  const char* const end = line + scratch.size();
  while (line < end) {
    // Each call resumes where the last one stopped. "36 35 98:0 /root" gives id 36, passes over
    // 35, reads 98 up to the colon and then 0, so devices[36] becomes makedev(98, 0). A line
    // without the colon adds nothing.
    char* next = nullptr;
    const long id = std::strtol(line, &next, 10);
    std::strtol(next, &next, 10);  // the parent's id
    const unsigned long deviceMajor = std::strtoul(next, &next, 10);
    if (*next == ':') {
      const unsigned long deviceMinor = std::strtoul(next + 1, &next, 10);
      devices[id] = makedev(deviceMajor, deviceMinor);
    }
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', end - line));
    line = lineEnd == nullptr ? end : lineEnd + 1;
  }
  return true;
}

bool StatLinkWithoutSync(int dirFd, const char* name, dev_t& device, ino_t& inode) {
  struct statx st;
  if (statx(dirFd, name, AT_STATX_DONT_SYNC, STATX_INO, &st) != 0) return false;
  device = makedev(st.stx_dev_major, st.stx_dev_minor);
  inode = st.stx_ino;
  // statx can succeed without supplying the inode, so the mask decides; device and inode are to be
  // used only after true.
  return (st.stx_mask & STATX_INO) != 0;
}

}  // namespace halvek::detail
