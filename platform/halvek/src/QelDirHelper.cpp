#include "halvek/QelDirHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "QelProcScan.h"
#include "kernel/text_encoding.h"

using boost::filesystem::path;

namespace {

// How often an element that changes under our hands (a directory replaced by a link or a file,
// a directory refilled while we empty it) is looked at again before removal gives up on it.
constexpr int kAttempts = 4;

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

bool IsLinkAt(int dirFd, const char* name) {
  struct stat st;
  return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The names in the directory, read through a descriptor of its own.
bool ReadNames(int dirFd, std::vector<std::string>& names, int& error) {
  names.clear();
  DIR* dir = halvek::detail::OpenDirAt(dirFd, ".");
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

class Remover {
 public:
  CQelFilesystemError error;

  // Empties the directory open at `dirFd`, which lies at `where`.
  bool RemoveContents(int dirFd, const path& where) {
    std::vector<std::string> names;
    for (int pass = 0; pass < kAttempts; ++pass) {
      int readError = 0;
      if (!ReadNames(dirFd, names, readError)) return Fail(where, false, readError);
      if (names.empty()) return true;
      for (const std::string& name : names) {
        if (!RemoveEntry(dirFd, name.c_str(), where)) return false;
      }
    }
    return true;  // still refilled: removing the directory itself reports it
  }

  // Removes the element `name` of the directory open at `dirFd` (which lies at `where`): anything
  // but a directory is unlinked as it is, a link included; a directory is opened without
  // following a link, emptied through that descriptor, then removed.
  bool RemoveEntry(int dirFd, const char* name, const path& where) {
    int lastError = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (unlinkat(dirFd, name, 0) == 0) return true;
      lastError = errno;
      if (lastError == ENOENT) return true;
      if (lastError != EISDIR) return Fail(where / name, IsLinkAt(dirFd, name), lastError);
      const Fd sub(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) {
        lastError = errno;
        if (lastError == ENOENT) return true;
        if (lastError == ELOOP || lastError == ENOTDIR) continue;  // replaced: look again
        return Fail(where / name, false, lastError);
      }
      if (!RemoveContents(sub.get(), where / name)) return false;
      if (unlinkat(dirFd, name, AT_REMOVEDIR) == 0) return true;
      lastError = errno;
      if (lastError == ENOENT) return true;
      if (lastError != ENOTDIR && lastError != ENOTEMPTY) {
        return Fail(where / name, IsLinkAt(dirFd, name), lastError);
      }
    }
    return Fail(where / name, IsLinkAt(dirFd, name), lastError);
  }

  bool Fail(const path& at, bool link, int number) {
    error = CQelFilesystemError(at, link, number);
    return false;
  }
};

// The path without separators at its end, so that its last component is the directory's name.
path WithoutTrailingSeparators(const path& dir) {
  std::string text = dir.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return path(text);
}

}  // namespace

CQelDirHelper::CQelDirHelper(path dir, bool followLinks)
    : m_dir(std::move(dir)), m_followLinks(followLinks) {}

CQelDirHelper::CQelDirHelper(const CQelDirHelper&) = default;
CQelDirHelper& CQelDirHelper::operator=(const CQelDirHelper&) = default;
CQelDirHelper::~CQelDirHelper() = default;

bool CQelDirHelper::Exists() const {
  if (m_dir.empty()) return false;
  struct stat st;
  const int status = m_followLinks ? stat(m_dir.c_str(), &st) : lstat(m_dir.c_str(), &st);
  return status == 0 && S_ISDIR(st.st_mode);
}

bool CQelDirHelper::Create(bool withParents) const {
  if (m_dir.empty()) return false;
  if (withParents) {
    boost::system::error_code ignored;
    boost::filesystem::create_directories(m_dir, ignored);
  } else {
    mkdir(m_dir.c_str(), 0777);  // the process's umask decides the permissions
  }
  return Exists();
}

CQelResult<CQelFilesystemError> CQelDirHelper::Remove() const {
  Remover remover;
  const path dir = WithoutTrailingSeparators(m_dir);
  const path leaf = dir.filename();
  if (dir.empty() || leaf == "." || leaf == ".." || leaf == "/") {
    remover.Fail(m_dir, false, EINVAL);
    return {remover.error, false};
  }
  const path parent = dir.has_parent_path() ? dir.parent_path() : path(".");
  const Fd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentFd.get() < 0) {
    remover.Fail(parent, false, errno);
    return {remover.error, false};
  }
  const char* name = leaf.c_str();
  const Fd dirFd(openat(parentFd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dirFd.get() < 0) {
    const int number = errno;
    remover.Fail(dir, IsLinkAt(parentFd.get(), name), number);
    return {remover.error, false};
  }
  bool removed = remover.RemoveContents(dirFd.get(), dir);
  for (int attempt = 0; removed && attempt < kAttempts; ++attempt) {
    if (unlinkat(parentFd.get(), name, AT_REMOVEDIR) == 0) return {CQelFilesystemError(), true};
    const int number = errno;
    if (number == ENOENT) return {CQelFilesystemError(), true};  // gone already
    if (number != ENOTEMPTY) {
      removed = remover.Fail(dir, IsLinkAt(parentFd.get(), name), number);
    } else if (attempt + 1 == kAttempts) {
      removed = remover.Fail(dir, false, number);
    } else {
      removed = remover.RemoveContents(dirFd.get(), dir);
    }
  }
  return {remover.error, false};
}

std::wstring CQelDirHelper::ToString() const { return kernel::Utf8ToWide(m_dir.string()); }
