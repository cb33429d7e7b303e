/// @file
/// Names of POSIX named objects (semaphores, shared memory) made from the controller's wide
/// object names. A name from a configuration file must stand for exactly one object: anything
/// that POSIX would read as a path, as another object or not at all is refused, never mended.
#pragma once

#include <cstddef>
#include <string>

namespace kernel {

// Room for a semaphore's name: glibc keeps it in /dev/shm as "sem." followed by the name.
constexpr std::size_t kSemaphoreNameBytes = 251;
// Room for a shared-memory object's name: one file name in /dev/shm.
constexpr std::size_t kSharedMemoryNameBytes = 255;

// The object name ("/" and the UTF-8 of `name`) for sem_open or shm_open, or an empty string
// when `name` is refused: empty, "." or "..", containing '/' or a NUL, longer than `maxBytes`
// bytes in UTF-8, or holding a value that is no Unicode scalar value (two such names would
// otherwise meet in one object).
std::string PosixObjectName(const std::wstring& name, std::size_t maxBytes);

// The object name for shm_open, as PosixObjectName makes it, or an empty string: also for a name
// that begins with "sem.", since glibc keeps the semaphore "X" in the same folder as "sem.X". A
// shared memory of that name would be that semaphore's own memory.
std::string PosixSharedMemoryName(const std::wstring& name);

}  // namespace kernel
