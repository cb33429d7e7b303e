#include "halvek/QelFileHandleHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "QelProcScan.h"
#include "kernel/text_encoding.h"

namespace {

using halvek::detail::SameFile;

bool HoldsAsDescriptor(int procFd, unsigned id, const struct stat& wanted) {
  char name[32];
  std::snprintf(name, sizeof name, "%u/fd", id);
  DIR* dir = halvek::detail::OpenDirAt(procFd, name);
  if (dir == nullptr) return false;
  const int fdDir = dirfd(dir);
  bool held = false;
  while (!held) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    struct stat st;
    // Following the descriptor's link stats the open file itself, even one removed since.
    held = fstatat(fdDir, entry->d_name, &st, 0) == 0 && SameFile(st, wanted);
  }
  closedir(dir);
  return held;
}

// One line of a maps file: "start-end perms offset major:minor inode path". The needle is
// " major:minor inode " as the kernel writes it; a hit counts only in the line's fourth field,
// not inside a mapped file's name.
bool HoldsAsMapping(int procFd, unsigned id, const std::string& needle, std::string& maps) {
  char name[32];
  std::snprintf(name, sizeof name, "%u/maps", id);
  if (!halvek::detail::ReadSmallFile(procFd, name, maps)) return false;
  std::size_t from = 0;
  while ((from = maps.find(needle, from)) != std::string::npos) {
    const std::size_t lineStart = maps.rfind('\n', from);
    int spaces = 0;
    for (std::size_t at = lineStart == std::string::npos ? 0 : lineStart + 1; at < from; ++at)
      spaces += maps[at] == ' ';
    if (spaces == 2) return true;
    from += 1;
  }
  return false;
}

std::wstring CommandName(int procFd, unsigned id, std::string& scratch) {
  char name[32];
  std::snprintf(name, sizeof name, "%u/comm", id);
  if (!halvek::detail::ReadSmallFile(procFd, name, scratch)) return {};
  if (!scratch.empty() && scratch.back() == '\n') scratch.pop_back();
  return kernel::Utf8ToWide(scratch);
}

}  // namespace

CQelFileHandleHelper::CQelFileHandleHelper() = default;
CQelFileHandleHelper::CQelFileHandleHelper(const CQelFileHandleHelper&) = default;
CQelFileHandleHelper& CQelFileHandleHelper::operator=(const CQelFileHandleHelper&) = default;
CQelFileHandleHelper::~CQelFileHandleHelper() = default;

bool CQelFileHandleHelper::GetFileLockingProcesses(const boost::filesystem::path& file,
                                                   std::list<QelFileHandleInfo>& holders) const {
  holders.clear();
  struct stat wanted;
  if (file.empty() || stat(file.c_str(), &wanted) != 0) return false;
  const halvek::detail::ProcDir proc;
  if (proc.fd() < 0) return false;

  char needle[64];
  std::snprintf(needle, sizeof needle, " %02x:%02x %llu ", major(wanted.st_dev),
                minor(wanted.st_dev), static_cast<unsigned long long>(wanted.st_ino));
  const std::string mapNeedle = needle;
  std::string scratch;
  char name[32];
  // Only what the file's kind allows is looked at: a directory can be a working directory or a
  // root but is never mapped or executed; an executable is a regular file.
  const bool isDirectory = S_ISDIR(wanted.st_mode);
  std::vector<const char*> links;
  if (isDirectory) {
    links = {"cwd", "root"};
  } else if (S_ISREG(wanted.st_mode)) {
    links = {"exe"};
  }
  for (const unsigned id : proc.ProcessIds()) {
    bool held = false;
    for (std::size_t link = 0; link < links.size() && !held; ++link) {
      std::snprintf(name, sizeof name, "%u/%s", id, links[link]);
      struct stat st;
      held = fstatat(proc.fd(), name, &st, 0) == 0 && SameFile(st, wanted);
    }
    held = held || HoldsAsDescriptor(proc.fd(), id, wanted) ||
           (!isDirectory && HoldsAsMapping(proc.fd(), id, mapNeedle, scratch));
    if (held) holders.push_back({id, CommandName(proc.fd(), id, scratch)});
  }
  return true;
}
