/*
 * Tests, creates and removes one directory, named by a stored path. Whether a link at that path
 * counts as the directory is the object's setting for testing and creating, while removal never
 * follows a link there. Creation ignores its system call's result and lets the existence test
 * decide. Removal works through open descriptors of the parent and of the directory, empties the
 * tree with TreeRemover and then unlinks the name, reporting the failing path, whether a link was
 * met and the errno.
 */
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

#include "QelTreeRemover.h"
#include "kernel/text_encoding.h"

using boost::filesystem::path;

namespace {

using halvek::detail::IsLinkAt;
using halvek::detail::TreeRemover;

// Closes its descriptor on every return path; a negative one, from a failed open, is kept as it is
// for the caller to test.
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

// The path without separators at its end, so that its last component is the directory's name.
path WithoutTrailingSeparators(const path& dir) {
  std::string text = dir.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return path(text);
}

// The path without separators or "." components at its end. The system resolves a link that a
// separator or a "." follows, so only this spelling names the last element itself.
path WithoutTrailingSeparatorsOrDots(const path& dir) {
  path text = WithoutTrailingSeparators(dir);
  // For example "link/./" loses its slash to become "link/.", then its dot to become "link". The
  // length test leaves "/." alone.
  while (text.string().size() > 2 && text.filename() == ".")
    text = WithoutTrailingSeparators(text.parent_path());
  return text;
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
  const int status = m_followLinks ? stat(m_dir.c_str(), &st)
                                   : lstat(WithoutTrailingSeparatorsOrDots(m_dir).c_str(), &st);
  // lstat describes a link itself, so without followLinks a link to a directory answers false
  // here.
  return status == 0 && S_ISDIR(st.st_mode);
}

bool CQelDirHelper::Create(bool withParents) const {
  if (m_dir.empty()) return false;
  if (withParents) {
    // Errors are dropped because a directory that is already there, or that another process makes
    // meanwhile, counts as success.
    boost::system::error_code ignored;
    boost::filesystem::create_directories(m_dir, ignored);
  } else {
    mkdir(m_dir.c_str(), 0777);  // the process's umask decides the permissions
  }
  return Exists();
}

CQelResult<CQelFilesystemError> CQelDirHelper::Remove() const {
  TreeRemover remover;
  const path dir = WithoutTrailingSeparators(m_dir);
  const path leaf = dir.filename();
  // These have no name of their own that could be unlinked from a parent, so they are refused
  // before anything is touched.
  if (dir.empty() || leaf == "." || leaf == ".." || leaf == "/") {
    remover.Fail(m_dir.string(), false, EINVAL);
    return {remover.error, false};
  }
  // A bare name such as "logs" has no parent part and is looked up in the working directory.
  const path parent = dir.has_parent_path() ? dir.parent_path() : path(".");
  const Fd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentFd.get() < 0) {
    remover.Fail(parent.string(), false, errno);
    return {remover.error, false};
  }
  const std::string where = dir.string();
  const char* name = leaf.c_str();
  // O_NOFOLLOW makes a link in the last place fail to open, so the tree it points to is not
  // emptied.
  const Fd dirFd(openat(parentFd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dirFd.get() < 0) {
    // Saved first, since the link check makes calls of its own that may overwrite errno.
    const int number = errno;
    remover.Fail(where, IsLinkAt(parentFd.get(), name), number);
    return {remover.error, false};
  }
  bool removed = remover.Empty(dirFd.get(), where);
  // Another process may add entries between emptying and unlinking; ENOTEMPTY then empties again.
  // With a limit of 3, the first two such failures would retry and the third would be reported.
  for (int attempt = 0; removed && attempt < TreeRemover::kAttempts; ++attempt) {
    if (unlinkat(parentFd.get(), name, AT_REMOVEDIR) == 0) return {CQelFilesystemError(), true};
    const int number = errno;
    if (number == ENOENT) return {CQelFilesystemError(), true};  // gone already
    if (number != ENOTEMPTY) {
      removed = remover.Fail(where, IsLinkAt(parentFd.get(), name), number);
    } else if (attempt + 1 == TreeRemover::kAttempts) {
      removed = remover.Fail(where, false, number);
    } else {
      removed = remover.Empty(dirFd.get(), where);
    }
  }
  return {remover.error, false};
}

std::wstring CQelDirHelper::ToString() const { return kernel::Utf8ToWide(m_dir.string()); }
