/// @file
/// The real operating-system calls behind IQelWinAPIWrapper.
#pragma once

#include "halvek/IQelWinAPIWrapper.h"
#include "halvek/QelExport.h"

/// The operating-system calls of IQelWinAPIWrapper, made for real; each answers as the POSIX call
/// it stands for.
class HALVEK_API CQelWinAPIWrapper : public IQelWinAPIWrapper {
 public:
  CQelWinAPIWrapper();
  ~CQelWinAPIWrapper() override;

#ifdef _WIN32
  // The Windows calls pass mappings as HANDLE and most names as wide text, the others descriptors
  // and narrow names, so code calling them has to be split by platform too.
  HANDLE CreateSharedMemory(const wchar_t* name, std::uint64_t bytes) override;
  HANDLE OpenSharedMemory(const wchar_t* name) override;
  void* MapSharedMemory(HANDLE mapping, std::size_t bytes) override;
  BOOL GetSharedMemorySize(HANDLE mapping, std::uint64_t& bytes) override;
  BOOL UnmapSharedMemory(const void* view) override;
  BOOL CloseSharedMemory(HANDLE mapping) override;
  void* MapAnonymousMemory(std::size_t bytes, bool shared) override;
  int UnmapSharedMemory(void* view, std::size_t bytes) override;
  int UnlinkSharedMemory(const char* name) override;
#else
  int OpenSharedMemory(const char* name, int flags, mode_t mode) override;
  int SetSharedMemorySize(int descriptor, std::uint64_t bytes) override;
  // The size comes back in 64 bits, while MapSharedMemory takes a std::size_t: where that is 32
  // bits wide, a caller must check the range before passing one to the other.
  int GetSharedMemorySize(int descriptor, std::uint64_t& bytes) override;
  void* MapSharedMemory(int descriptor, std::size_t bytes) override;
  void* MapAnonymousMemory(std::size_t bytes, bool shared) override;
  // The length must be given again because munmap works on an address range, so a caller keeps it
  // beside the pointer.
  int UnmapSharedMemory(void* view, std::size_t bytes) override;
  int CloseSharedMemory(int descriptor) override;
  int UnlinkSharedMemory(const char* name) override;
  int GetSharedMemoryOwner(int descriptor, uid_t& owner, mode_t& mode) override;
#endif
};
