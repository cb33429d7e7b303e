// The real shared memory calls of the wrapper seam, with the descriptors and views still open
// counted, and a hook that makes a call fail: a subclass says which (and sets errno if the case
// needs one). Header-only; the suite links halvek.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "halvek/QelWinAPIWrapper.h"

namespace tolvane::test {

class CountingShmApi : public CQelWinAPIWrapper {
 public:
  enum class Call { kOpen, kSetSize, kGetSize, kMap, kGetOwner };

  int OpenSharedMemory(const char* name, int flags, mode_t mode) override {
    if (Fails(Call::kOpen)) return -1;
    const int descriptor = CQelWinAPIWrapper::OpenSharedMemory(name, flags, mode);
    if (descriptor >= 0) ++open;
    return descriptor;
  }
  int SetSharedMemorySize(int descriptor, std::uint64_t bytes) override {
    return Fails(Call::kSetSize) ? -1 : CQelWinAPIWrapper::SetSharedMemorySize(descriptor, bytes);
  }
  int GetSharedMemorySize(int descriptor, std::uint64_t& bytes) override {
    return Fails(Call::kGetSize) ? -1 : CQelWinAPIWrapper::GetSharedMemorySize(descriptor, bytes);
  }
  void* MapSharedMemory(int descriptor, std::size_t bytes) override {
    if (Fails(Call::kMap)) return nullptr;
    void* view = CQelWinAPIWrapper::MapSharedMemory(descriptor, bytes);
    if (view != nullptr) ++mapped;
    return view;
  }
  int GetSharedMemoryOwner(int descriptor, uid_t& owner, mode_t& mode) override {
    return Fails(Call::kGetOwner)
               ? -1
               : CQelWinAPIWrapper::GetSharedMemoryOwner(descriptor, owner, mode);
  }
  int UnmapSharedMemory(void* view, std::size_t bytes) override {
    --mapped;
    return CQelWinAPIWrapper::UnmapSharedMemory(view, bytes);
  }
  int CloseSharedMemory(int descriptor) override {
    --open;
    return CQelWinAPIWrapper::CloseSharedMemory(descriptor);
  }

  int open = 0;    // descriptors opened and not closed
  int mapped = 0;  // views mapped and not unmapped

 protected:
  // Whether this call is to fail instead of being made.
  virtual bool Fails(Call) { return false; }
};

}  // namespace tolvane::test
