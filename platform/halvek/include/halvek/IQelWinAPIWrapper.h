/// @file
/// The operating-system calls that the shared-memory library and the trace buffer's attach step
/// make, behind one seam: the real implementation is CQelWinAPIWrapper, and a test puts a double
/// in its place to see every failure path. Each call answers like the POSIX call it stands for
/// (-1 or null on failure, with errno set).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "halvek/QelExport.h"

/// The seam of the shared-memory library's operating-system calls, which a test can replace.
class HALVEK_API IQelWinAPIWrapper {
 public:
  virtual ~IQelWinAPIWrapper();

  /// shm_open: a descriptor of the named shared-memory object, or -1.
  virtual int OpenSharedMemory(const char* name, int flags, mode_t mode) = 0;
  /// ftruncate: gives the object `bytes` bytes, and takes the pages for them (posix_fallocate),
  /// so that a full file system fails the call (ENOSPC) rather than a later touch; 0 or -1.
  virtual int SetSharedMemorySize(int descriptor, std::uint64_t bytes) = 0;
  /// fstat: the object's size in bytes; 0 or -1.
  virtual int GetSharedMemorySize(int descriptor, std::uint64_t& bytes) = 0;
  /// mmap, shared, readable and writable: the view of the first `bytes` bytes, or null.
  virtual void* MapSharedMemory(int descriptor, std::size_t bytes) = 0;
  /// mmap of `bytes` bytes of memory of no file, readable and writable, every page touched now;
  /// `shared`: shared with the processes forked later rather than copied on their writes. The
  /// view, or null. Released with UnmapSharedMemory.
  virtual void* MapAnonymousMemory(std::size_t bytes, bool shared) = 0;
  /// munmap: 0 or -1.
  virtual int UnmapSharedMemory(void* view, std::size_t bytes) = 0;
  /// close: 0 or -1.
  virtual int CloseSharedMemory(int descriptor) = 0;
  /// shm_unlink: 0 or -1.
  virtual int UnlinkSharedMemory(const char* name) = 0;
  /// fstat: the object's owner and mode (type and permission bits); 0 or -1.
  virtual int GetSharedMemoryOwner(int descriptor, uid_t& owner, mode_t& mode) = 0;
};
