// Processes by their program's name: the exe link's target as the kernel keeps it, or argv[0].
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "QelProcScan.h"
#include "halvek_internal/proc_names.h"

namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The exe link's target: a path the kernel composes from what it holds, no file system asked.
// " (deleted)" ends it when the file was removed after the process started.
bool ExecutableName(int procFd, unsigned id, std::string& name) {
  char link[32];
  std::snprintf(link, sizeof link, "%u/exe", id);
  char target[4096];
  const ssize_t length = readlinkat(procFd, link, target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
  name = BaseName(std::string(target, static_cast<std::size_t>(length)));
  static const std::string kDeleted = " (deleted)";
  if (name.size() > kDeleted.size() &&
      name.compare(name.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    name.resize(name.size() - kDeleted.size());
  return true;
}

// argv[0]'s base name; false for a kernel thread or a zombie, whose command line is empty.
bool FirstArgumentName(int procFd, unsigned id, std::string& scratch, std::string& name) {
  char file[32];
  std::snprintf(file, sizeof file, "%u/cmdline", id);
  if (!halvek::detail::ReadSmallFile(procFd, file, scratch) || scratch.empty()) return false;
  name = BaseName(scratch.substr(0, scratch.find('\0')));
  return !name.empty();
}

}  // namespace

namespace halvek::detail {

bool ProcessIdsNamed(const std::string& name, std::vector<unsigned long>& ids) {
  ids.clear();
  const ProcDir proc;
  if (proc.fd() < 0) return false;
  std::string scratch;
  std::string found;
  for (const unsigned id : proc.ProcessIds()) {
    errno = 0;
    bool named = ExecutableName(proc.fd(), id, found);
    // A link this process may not read: another user's process. Its command line is public.
    // (A zombie's or a kernel thread's link leads nowhere, ENOENT: they are left out.)
    if (!named && errno == EACCES) named = FirstArgumentName(proc.fd(), id, scratch, found);
    if (named && found == name) ids.push_back(id);
  }
  return true;
}

}  // namespace halvek::detail
