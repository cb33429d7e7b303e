/// @file
/// The operating-system calls that the shared-memory library and the trace buffer's attach step
/// make, behind one seam: the real implementation is CQelWinAPIWrapper, and a test puts a double
/// in its place to see every failure path. Each call answers like the POSIX call it stands for
/// (-1 or null on failure, with errno set).
///
/// On Windows the calls are the system's file mappings in the paging file, and each answers as
/// the call it wraps (null or FALSE on failure, with the thread's last error set).
#pragma once

#include <cstddef>
#include <cstdint>

#include "halvek/QelExport.h"
#include "kernel/windows_types.h"

#ifdef _WIN32

class HALVEK_API IQelWinAPIWrapper {
 public:
  virtual ~IQelWinAPIWrapper();

  // CreateFileMappingW on the paging file, readable and writable, of `bytes` bytes: the
  // mapping's handle, or null. When the name existed the handle is the existing mapping's and
  // the last error is ERROR_ALREADY_EXISTS.
  virtual HANDLE CreateSharedMemory(const wchar_t* name, std::uint64_t bytes) = 0;
  // OpenFileMappingW for reading, writing and asking its size: the existing mapping's handle,
  // or null.
  virtual HANDLE OpenSharedMemory(const wchar_t* name) = 0;
  // MapViewOfFile, readable and writable: the view of the first `bytes` bytes (0: all of it), or
  // null.
  virtual void* MapSharedMemory(HANDLE mapping, std::size_t bytes) = 0;
  // NtQuerySection of a mapping: the section's size in bytes, as it was made; FALSE when the
  // system can't tell.
  virtual BOOL GetSharedMemorySize(HANDLE mapping, std::uint64_t& bytes) = 0;
  // UnmapViewOfFile.
  virtual BOOL UnmapSharedMemory(const void* view) = 0;
  // CloseHandle of a mapping.
  virtual BOOL CloseSharedMemory(HANDLE mapping) = 0;

  // The trace buffer's attach step makes the same calls on both platforms, as the POSIX ones
  // answer (-1 or null on failure):
  // a view of `bytes` bytes of an unnamed mapping on the paging file, readable and writable,
  // every page touched now, or null; `shared` is for the children POSIX forks, which Windows
  // has none of. Released with UnmapSharedMemory(view, bytes).
  virtual void* MapAnonymousMemory(std::size_t bytes, bool shared) = 0;
  // UnmapViewOfFile of a view of `bytes` bytes: 0 or -1.
  virtual int UnmapSharedMemory(void* view, std::size_t bytes) = 0;
  // A named mapping lives while any handle to it is open, so there is nothing to remove: 0.
  virtual int UnlinkSharedMemory(const char* name) = 0;
};

#else

#include <sys/types.h>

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

#endif
