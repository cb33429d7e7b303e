// The shared trace buffers of this user, as a viewer lists them: each with its size, its age and
// the processes that hold a slot in it. Listing reads and never writes: a slot whose process is
// gone is shown as such, and given back only when the buffer is opened or removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvil_attach {

// A process holding a slot in a buffer.
struct BufferProcess {
  std::uint32_t pid = 0;
  std::string name;
  unsigned instance = 0;
  bool live = false;  // false: it was killed, or its pid names another process now
};

struct BufferInfo {
  std::string name;         // the buffer's name, as TOLVANE_TRACE and the trace commands take it
  std::uint64_t bytes = 0;  // its size in shared memory
  std::uint64_t createdNs = 0;  // wall clock; 0 when it can't be read
  // Empty for a buffer that is ready; else why it can't be read ("being made", "left
  // unfinished", a layout this program does not know, ...).
  std::string problem;
  bool beingMade = false;  // its creator is at work on it
  std::vector<BufferProcess> processes;

  // No live process holds a slot, and no creator is at work on it.
  bool Stale() const;
};

// Every trace buffer of this user in the shared-memory folder, by name. Objects of other users,
// objects open to others and objects that are no trace buffer are left out.
std::vector<BufferInfo> ListShared();

}  // namespace korvil_attach
