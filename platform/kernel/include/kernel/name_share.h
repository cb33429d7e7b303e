/// @file
/// The lifetime of named semaphores and shared memories as the controller's processes expect it:
/// a name lives as long as any process holds the object. POSIX names outlive their processes, so
/// every process that makes or opens such an object takes a share in its name first: a shared
/// flock on a lock file named after the object, in a private folder of the runtime directory
/// ("tolvane-sem" or "tolvane-shm", see runtime_directory.h). The process that gives back the
/// last share (it alone gets the lock exclusively) removes the object's name and the lock file.
/// The kernel drops the lock of a process that ends, by SIGKILL too, so a killed process keeps no
/// name alive; what it held is removed by the last of the others (or, when it was alone, by the
/// next process that takes and gives back a share).
///
/// A forked child inherits its parent's shares and never gives them back: the name stays its
/// parent's to remove. Objects that a program makes without taking a share are not kept alive by
/// it: a share taken by a process that opens one makes that process their last holder.
///
///   const int share = kernel::TakeNameShare(kernel::NamedObjectKind::kSemaphore, "/AxisLock");
///   ... open the object, use it, close it ...
///   const bool last = kernel::IsLastNameShare(share, taker);
///   if (last) sem_unlink("/AxisLock");
///   kernel::LeaveNameShare(share, taker, kernel::NamedObjectKind::kSemaphore, "/AxisLock", last);
#pragma once

#include <sys/types.h>

#include <string>

namespace kernel {

enum class NamedObjectKind { kSemaphore, kSharedMemory };

// Takes a share in the name `objectName` ("/<name>", as PosixObjectName makes it) for this
// process: the lock file's descriptor, or -1 when no share can be held (no usable runtime
// directory, a lock file that is not ours, the system refused).
int TakeNameShare(NamedObjectKind kind, const std::string& objectName);

// Whether `share`, taken by the process `taker`, is the last share of its name in any process.
// When true, newcomers wait until LeaveNameShare: remove the object's name now. Always false in
// a process other than `taker` (a forked child). Ask once, just before leaving: a share that is
// not the last may be lost by asking.
bool IsLastNameShare(int share, pid_t taker);

// Gives `share` back; `last` is IsLastNameShare's answer, and the lock file is then removed too.
// -1 does nothing.
void LeaveNameShare(int share, pid_t taker, NamedObjectKind kind, const std::string& objectName,
                    bool last);

}  // namespace kernel
