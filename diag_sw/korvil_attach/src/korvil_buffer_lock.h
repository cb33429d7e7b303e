// One of a shared buffer's trace locks, taken from outside its processes (a level change): held
// for the object's lifetime; one whose holder died is handed over.
#pragma once

#include "korvil_attach/korvil_shared.h"

namespace korvil_attach::detail {

class BufferLock {
 public:
  BufferLock(Mapping& mapping, unsigned number);
  ~BufferLock();
  BufferLock(const BufferLock&) = delete;
  BufferLock& operator=(const BufferLock&) = delete;
  bool held() const { return held_; }

 private:
  void* lock_ = nullptr;
  bool held_ = false;
};

}  // namespace korvil_attach::detail
