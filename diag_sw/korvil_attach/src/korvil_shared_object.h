// The operating system's side of a named trace buffer, one form per platform: the object in the
// system's namespace, its owner, its size, its views, and the lock that says its creator is still
// at work on it. The joining, refusing and slot keeping built on it are korvil_shared.cpp's, the
// same on every platform.
//
//   POSIX (korvil_shared_object.cpp): a shm_open object of mode 0600; the creator's lock is an
//   exclusive flock on the object, which the kernel drops with the creator.
//   Windows (windows/korvil_shared_object.cpp): a named file mapping on the paging file, made with
//   a security descriptor whose owner is the current user and whose access list grants that user
//   alone; the creator's lock is a named mutex "NAME/making" beside it, made the same way, held
//   by the creator and abandoned or gone with it. A named object lives while a handle to it is
//   open: a mapping keeps its handle as long as its view.
//
// The handles are Mapping's (korvil_shared.h). Every call that fails leaves the system's reason
// for SystemErrorText. Names given here are buffer names that SharedObjectName accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvil_attach/korvil_shared.h"

namespace korvil_attach::detail {

// The system's words for the last failure of a call below.
std::string SystemErrorText();

enum class Made {
  kCreated,  // made, sized, only this user may open it; its creator's lock is held
  kExists,   // the name is taken
  kUnsized,  // made, but it could not be locked or sized: removed again
  kFailed,
};
// Creates the buffer object `name` of `bytes` bytes, zero-filled, and takes its creator's lock.
Made CreateObject(const std::string& name, std::uint64_t bytes, Mapping& m);

enum class Opened { kOpened, kMissing, kFailed };
// Opens the object `name` that exists, readable (and writable unless `readOnly`).
Opened OpenObject(const std::string& name, bool readOnly, Mapping& m);

enum class Owner {
  kThisUser,  // this user's, and open to no one else
  kOther,     // another user's, or open to others, or no plain object of memory
  kUnknown,   // the system could not tell
};
Owner OwnerOf(const Mapping& m);

// The object's size in bytes (on Windows as the system reports it, which may be whole pages).
bool ObjectSize(const Mapping& m, std::uint64_t& bytes);

// A view of the first `bytes` bytes of the object, writable unless `readOnly`; `populate`: its
// pages are all taken now. Null on failure.
void* MapObject(const Mapping& m, std::size_t bytes, bool readOnly, bool populate);
void UnmapObject(void* view, std::size_t bytes);

// Writes `bytes` bytes at the start of the object, without a view of all of it.
bool WriteObject(const Mapping& m, const void* from, std::size_t bytes);
// Copies the first `bytes` bytes of the object (without keeping a view); false when it is shorter
// or can't be read.
bool ReadObject(const Mapping& m, void* into, std::size_t bytes);

// Its creator holds the creator's lock now.
bool BeingMade(const Mapping& m);
// Its creator is gone: no one holds the creator's lock, and the object is no longer the empty one
// a creator leaves for a moment between making it and taking the lock (POSIX).
bool CreatorGone(const Mapping& m);
// The creator is done: gives the creator's lock back.
void EndMaking(Mapping& m);

// A view of the object is mapped: lets go of what the view does not need.
void HoldWhileMapped(Mapping& m);
// Lets go of every handle of the object this process holds.
void CloseObject(Mapping& m);

// Removes the name `name` (POSIX: shm_unlink). On Windows a named object goes with the last
// handle to it, so there is nothing to remove: true.
bool RemoveObject(const std::string& name);

// The names of the objects of shared memory in the system's namespace that a buffer of this
// user may be (others too: the caller checks each it opens).
std::vector<std::string> ObjectNames();

}  // namespace korvil_attach::detail
