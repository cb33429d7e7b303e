/// @file
/// Named mutexes that exclude processes, as the controller's processes use them to reserve a name:
/// an exclusive, non-blocking flock on a lock file in the user's runtime directory. The kernel
/// drops the lock when the last descriptor of it closes, so a process that ends (by SIGKILL too)
/// gives its names back.
///
/// The runtime directory is $XDG_RUNTIME_DIR when that is an absolute path to a real directory
/// (not a link) that we own and that nobody else may write; otherwise "tolvane-<uid>" under
/// $TMPDIR (when absolute) or /tmp, created with mode 0700 and held to the same checks. Lock
/// files are created owner-only and opened without following links. Nothing here ever removes a
/// lock file: removing one while another process waits to lock it would split the name in two.
#pragma once

#include <cstddef>
#include <string>

namespace kernel {

// Longest name accepted, in bytes; names also may not be empty, "." or "..", or contain '/'.
constexpr std::size_t NAMED_MUTEX_NAME_MAX = 200;

using NamedMutexHandle = void*;  // null is no mutex

enum class NamedMutexStatus {
  kCreated,  // the handle holds the mutex
  kExisted,  // another holder has it; no handle is returned
  kFailed,   // bad name, no usable runtime directory, or the system refused
};

// CreateMutexA with the caller as its first owner: creates the mutex `name` owned by the caller.
// On kCreated `*handle` holds it until CloseHandle or the end of the process; otherwise `*handle`
// is null. kExisted is what the other platform reports as ERROR_ALREADY_EXISTS: a second creation
// of a held name answers it, in this process as in any other.
NamedMutexStatus CreateMutexA(const char* name, NamedMutexHandle* handle);

// CloseHandle of such a mutex: releases and closes it; a null handle does nothing.
void CloseHandle(NamedMutexHandle handle);

// Whether `name` may name a mutex.
bool IsValidNamedMutexName(const char* name);

// The runtime directory that lock files go to, checked as above (and the fallback created);
// empty when none is usable.
std::string NamedMutexDirectory();

}  // namespace kernel
