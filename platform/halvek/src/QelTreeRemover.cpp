#include "QelTreeRemover.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "QelProcScan.h"

namespace halvek::detail {

namespace {

// The names in the directory, read through a descriptor of its own.
bool ReadNames(int dirFd, std::vector<std::string>& names, int& error) {
  names.clear();
  DIR* dir = OpenDirAt(dirFd, ".");
  if (dir == nullptr) {
    error = errno;
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))))
      names.emplace_back(name);
    errno = 0;
  }
  error = errno;
  closedir(dir);
  return error == 0;
}

// The root of a mount, whatever it holds: a file system of its own (another device than its
// parent's), or a folder of the parent's file system bound there (another mount).
bool IsMountPoint(int fd, const struct stat& st, dev_t parentDevice, int parentFd) {
  if (st.st_dev != parentDevice) return true;
  struct statx here;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &here) != 0) return false;
  if ((here.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (here.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct statx parent;
  return (here.stx_mask & STATX_MNT_ID) != 0 &&
         statx(parentFd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &parent) == 0 &&
         (parent.stx_mask & STATX_MNT_ID) != 0 && parent.stx_mnt_id != here.stx_mnt_id;
}

bool IsDirectory(int fd, dev_t device, ino_t inode) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device && st.st_ino == inode;
}

}  // namespace

bool IsLinkAt(int dirFd, const char* name) {
  struct stat st;
  return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool TreeRemover::Fail(const std::string& at, bool link, int number) {
  error = CQelFilesystemError(at, link, number);
  return false;
}

bool TreeRemover::Empty(int dirFd, const std::string& where) {
  struct stat st;
  if (fstat(dirFd, &st) != 0) return Fail(where, false, errno);
  m_path = where;
  m_levels.clear();
  m_levels.emplace_back();
  Level& top = m_levels.back();
  top.pathLength = m_path.size();
  top.device = st.st_dev;
  top.inode = st.st_ino;
  top.fd = dirFd;
  m_firstOpen = 1;
  Progress progress = kGoingOn;
  while (progress == kGoingOn) progress = Step();
  for (std::size_t at = 1; at < m_levels.size(); ++at) {
    if (m_levels[at].fd >= 0) close(m_levels[at].fd);
  }
  m_levels.clear();
  return progress == kEmptied;
}

// One step of the walk at the deepest level: read its names again, remove one element or go
// down into it, or, once the level is empty, go back up and remove it.
TreeRemover::Progress TreeRemover::Step() {
  Level& level = m_levels.back();
  if (level.next == level.names.size()) {
    bool emptied = level.passes == kAttempts;  // still refilled: removing it reports it
    if (!emptied) {
      int readError = 0;
      if (!ReadNames(level.fd, level.names, readError)) return Stop(m_path, false, readError);
      ++level.passes;
      level.next = 0;
      level.attempts = 0;
      emptied = level.names.empty();
    }
    if (!emptied) return kGoingOn;
    if (m_levels.size() == 1) return kEmptied;
    return Ascend() ? kGoingOn : kStopped;
  }
  // Anything but a directory is unlinked as it is, a link included; a directory is opened
  // without following a link and emptied through that descriptor.
  const std::string& name = level.names[level.next];
  if (level.attempts == kAttempts)
    return Stop(PathOf(name), IsLinkAt(level.fd, name.c_str()), level.lastError);
  ++level.attempts;
  if (unlinkat(level.fd, name.c_str(), 0) == 0) {
    NextName(level);
    return kGoingOn;
  }
  const int number = errno;
  if (number == ENOENT) {
    NextName(level);
    return kGoingOn;
  }
  if (number != EISDIR) return Stop(PathOf(name), IsLinkAt(level.fd, name.c_str()), number);
  level.lastError = number;
  return Descend(level, name) ? kGoingOn : kStopped;
}

TreeRemover::Progress TreeRemover::Stop(const std::string& at, bool link, int number) {
  Fail(at, link, number);
  return kStopped;
}

bool TreeRemover::Descend(Level& level, const std::string& name) {
  const int fd = openat(level.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int number = errno;
    if (number == ENOENT) {
      NextName(level);
      return true;
    }
    if (number != ELOOP && number != ENOTDIR) return Fail(PathOf(name), false, number);
    level.lastError = number;  // replaced: look again
    return true;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int number = errno;
    close(fd);
    return Fail(PathOf(name), false, number);
  }
  if (IsMountPoint(fd, st, level.device, level.fd)) {
    close(fd);
    return Fail(PathOf(name), false, EBUSY);  // what is mounted there is not ours to remove
  }
  Level child;
  child.name = name;  // before the push, which may move `level` and its names
  child.device = st.st_dev;
  child.inode = st.st_ino;
  child.fd = fd;
  m_path += '/';
  m_path += child.name;
  child.pathLength = m_path.size();
  m_levels.push_back(std::move(child));
  while (m_levels.size() - m_firstOpen > kOpenLevels) {
    close(m_levels[m_firstOpen].fd);
    m_levels[m_firstOpen].fd = -1;
    ++m_firstOpen;
  }
  return true;
}

// The deepest level is empty: remove it from its parent's directory, which is opened again
// first when its descriptor was closed on the way down.
bool TreeRemover::Ascend() {
  const std::size_t parent = m_levels.size() - 2;
  if (m_levels[parent].fd < 0 && !Reopen(parent)) return true;  // what is left looks again
  std::string name = std::move(m_levels.back().name);
  close(m_levels.back().fd);
  m_levels.pop_back();
  if (m_firstOpen > m_levels.size()) m_firstOpen = m_levels.size();
  m_path.resize(m_levels[parent].pathLength);
  Level& level = m_levels[parent];
  if (unlinkat(level.fd, name.c_str(), AT_REMOVEDIR) == 0) {
    NextName(level);
    return true;
  }
  const int number = errno;
  if (number == ENOENT) {
    NextName(level);
    return true;
  }
  if (number != ENOTDIR && number != ENOTEMPTY)
    return Fail(PathOf(name), IsLinkAt(level.fd, name.c_str()), number);
  level.lastError = number;  // replaced or refilled: look again
  return true;
}

// Opens the directory of `level` again, the one recorded on the way down and no other: its
// child's "..", when the child still lies in it; otherwise the way down from the nearest open
// level by names, without following a link, each step checked. False when it can't be
// reached any more: the walk then leaves everything below the last level it could reach, and
// that level looks at the element again.
bool TreeRemover::Reopen(std::size_t level) {
  const int up = openat(m_levels[level + 1].fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (up >= 0 && IsDirectory(up, m_levels[level].device, m_levels[level].inode)) {
    m_levels[level].fd = up;
    m_firstOpen = level;
    return true;
  }
  if (up >= 0) close(up);
  for (std::size_t at = 1; at <= level; ++at) {  // all closed: the child was the only one open
    Level& step = m_levels[at];
    const int fd = openat(m_levels[at - 1].fd, step.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !IsDirectory(fd, step.device, step.inode)) {
      const int number = fd < 0 ? errno : ENOTDIR;
      if (fd >= 0) close(fd);
      Abandon(at, number);
      return false;
    }
    step.fd = fd;
    if (at > 1) {
      close(m_levels[at - 1].fd);
      m_levels[at - 1].fd = -1;
    }
  }
  m_firstOpen = level;
  return true;
}

// Leaves the levels from `from` down, which can't be reached any more.
void TreeRemover::Abandon(std::size_t from, int number) {
  for (std::size_t at = from; at < m_levels.size(); ++at) {
    if (m_levels[at].fd >= 0) close(m_levels[at].fd);
  }
  m_levels.erase(m_levels.begin() + static_cast<std::ptrdiff_t>(from), m_levels.end());
  m_path.resize(m_levels.back().pathLength);
  m_levels.back().lastError = number;
  m_firstOpen = from - 1 == 0 ? 1 : from - 1;
}

void TreeRemover::NextName(Level& level) {
  ++level.next;
  level.attempts = 0;
  level.lastError = 0;
}

std::string TreeRemover::PathOf(const std::string& name) const { return m_path + '/' + name; }

}  // namespace halvek::detail
