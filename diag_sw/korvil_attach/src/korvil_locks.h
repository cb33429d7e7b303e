// The trace locks of an attached buffer. On POSIX they are process-shared, robust mutexes in the
// buffer itself; on Windows named mutexes beside a shared buffer ("NAME/lock0" to "NAME/lock6"),
// and unnamed ones for a buffer of the process's own.
#pragma once

#include <cstdint>
#include <string>

#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"

namespace korvil_attach::detail {

// Hands the trace locks of the buffer at `base` (shared as `bufferName`, or the process's own
// when that is empty) to the trace instance; a buffer this process `created` has them made
// first. False (nothing handed over) when they cannot be made.
bool SetUpLocks(std::uint8_t* base, const layout::Offsets& offsets, bool created,
                const std::string& bufferName);

// A joiner's check of the trace locks of the shared buffer `m` before it writes: each is a lock
// as its creator made it (one that is not would abort the writer or fail to exclude the others).
// False, with the reason in `error`, when one is not.
bool LocksSound(const Mapping& m, std::string& error);

// One of the shared buffer's trace locks, taken for as long as this object lives; one whose
// holder died is handed over.
class BufferLock {
 public:
  BufferLock(const Mapping& m, unsigned number);
  ~BufferLock();
  BufferLock(const BufferLock&) = delete;
  BufferLock& operator=(const BufferLock&) = delete;
  bool held() const { return held_; }

 private:
  void* lock_ = nullptr;
  bool held_ = false;
};

}  // namespace korvil_attach::detail
