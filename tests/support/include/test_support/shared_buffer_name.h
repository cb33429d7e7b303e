// The name of a shared trace buffer a test makes, removed at the end of the test. Header-only.
#pragma once

#include <sys/mman.h>

#include <string>

#include "test_support/ipc_names.h"

namespace tolvane::test {

class SharedBufferName {
 public:
  explicit SharedBufferName(const char* what) : name_(Narrow(UniqueIpcName(what))) {}
  ~SharedBufferName() { shm_unlink(("/" + name_).c_str()); }
  SharedBufferName(const SharedBufferName&) = delete;
  SharedBufferName& operator=(const SharedBufferName&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace tolvane::test
