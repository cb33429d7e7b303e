/*
 * Thin wrappers over POSIX and C library calls that take the path's bytes unchanged. Nothing is
 * kept between calls, so each answer describes the path at the moment of its call.
 */
#include "file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane_cli {

PathKind KindOf(const std::string& path) {
  struct stat status {};
  // Every failure of stat counts as missing, a dangling link or an unsearchable parent folder
  // included.
  if (stat(path.c_str(), &status) != 0) return PathKind::kMissing;
  if (S_ISREG(status.st_mode)) return PathKind::kRegular;
  return S_ISDIR(status.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

boost::filesystem::path PathOf(const std::string& path) { return boost::filesystem::path(path); }

std::string TextOf(const boost::filesystem::path& path) { return path.string(); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::FILE* AppendToOwnFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "ab");
  // fdopen takes over the descriptor only when it succeeds; on failure it still has to be closed
  // here.
  if (file == nullptr) close(descriptor);
  return file;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // An inode number is unique only within its device, so both must match. Two hard links to one
  // file compare equal, a copy does not.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsFolderSeparator(char c) { return c == '/'; }

bool LooksLikePath(const std::string& name) { return name.find('/') != std::string::npos; }

// The umask takes bits away from 0777: with 022 the folder gets 0755.
bool MakeFolder(const std::string& dir) { return mkdir(dir.c_str(), 0777) == 0; }

bool IsEmptyFolder(const std::string& dir, std::string& error) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    error = dir + " is no folder that can be read: " + std::strerror(errno);
    return false;
  }
  bool empty = true;
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  closedir(d);
  if (!empty) error = dir + " is not empty";
  return empty;
}

}  // namespace tolvane_cli
