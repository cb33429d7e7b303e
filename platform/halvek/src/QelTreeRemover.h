// Emptying a directory tree through descriptors, never following a symbolic link. Internal to
// halvek, POSIX: every element is removed relative to a descriptor of its directory, opened
// without following links. The walk is iterative: its stack frame and the number of
// descriptors it holds stay the same however deep the tree, and its memory grows with the depth
// and the names of the directories on the way down, not with their paths.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "halvek/QelFilesystemError.h"

namespace halvek::detail {

// True when the element `name` of the directory open at `dirFd` is a symbolic link.
bool IsLinkAt(int dirFd, const char* name);

class TreeRemover {
 public:
  // How often an element that changes under our hands (a directory replaced by a link or a
  // file, a directory refilled while we empty it) is looked at again before removal gives up.
  static constexpr int kAttempts = 4;
  // The descriptors of directories below the top that the walk keeps open at most. Deeper
  // down it closes the highest of them and, on its way back up, opens each directory again
  // and checks that it is the one it left.
  static constexpr std::size_t kOpenLevels = 16;

  // Why removal stopped, after a false result.
  CQelFilesystemError error;

  // Empties the directory open at `dirFd` (which stays open and lies at `where`). False, with
  // `error` naming the element that could not be removed, when it stops.
  bool Empty(int dirFd, const std::string& where);
  bool Fail(const std::string& at, bool link, int number);

 private:
  struct Level {
    std::string name;  // in its parent's directory; empty at the top
    std::size_t pathLength = 0;
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;  // -1 while closed
    std::vector<std::string> names;
    std::size_t next = 0;  // the index in `names` of the element being removed
    int passes = 0;        // how often the names have been read
    int attempts = 0;      // how often names[next] has been looked at
    int lastError = 0;
  };

  enum Progress { kGoingOn, kEmptied, kStopped };

  Progress Step();
  Progress Stop(const std::string& at, bool link, int number);
  bool Descend(Level& top, const std::string& name);
  bool Ascend();
  bool Reopen(std::size_t level);
  void Abandon(std::size_t from, int number);
  static void NextName(Level& level);
  std::string PathOf(const std::string& name) const;

  std::vector<Level> m_levels;
  std::string m_path;  // of the deepest level
  // Levels [m_firstOpen, size) hold a descriptor, levels [1, m_firstOpen) don't; the top one
  // is the caller's.
  std::size_t m_firstOpen = 1;
};

}  // namespace halvek::detail
