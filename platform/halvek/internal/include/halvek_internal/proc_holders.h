// Who holds a file, and how, from /proc: internal to halvek and the tools built with it. The scan
// never asks another file system than the file's own (see QelFileHandleHelper.h for how each way
// of holding is judged), so a file system that stopped answering can't hold it up.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace halvek::detail {

// The ways a process holds a file, as bits.
enum HoldKind : unsigned {
  kHeldAsDescriptor = 1u << 0,  // one of its open descriptors
  kHeldAsMapping = 1u << 1,     // one of its memory mappings
  kHeldAsCwd = 1u << 2,         // its working directory
  kHeldAsRoot = 1u << 3,        // its root directory
  kHeldAsExe = 1u << 4,         // its executable
};

struct FileHolder {
  unsigned processId = 0;
  unsigned kinds = 0;   // HoldKind bits
  std::string command;  // its command name (comm), read as it is found
};

enum class HolderScan { kDone, kCannotExamine, kOutOfTime };

// The processes that hold the file at `path` (links followed), ascending by id. With `allKinds`
// every way each one holds it is looked at; without, the first one found is enough. Processes
// that end meanwhile (their command name can't be read once found) or whose entries can't be
// read are left out. kCannotExamine when the path
// can't be examined, kOutOfTime at `deadline`; `holders` is empty then.
HolderScan ScanFileHolders(const std::string& path, std::chrono::steady_clock::time_point deadline,
                           bool allKinds, std::vector<FileHolder>& holders);

// The owner of a process as /proc shows it (its effective user); false when it has ended.
bool ProcessOwner(unsigned processId, uid_t& uid);

}  // namespace halvek::detail
