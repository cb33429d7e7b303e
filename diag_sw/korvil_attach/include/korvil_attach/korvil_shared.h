// A named trace buffer in shared memory (POSIX shared memory; a named file mapping on Windows):
// created by the first process that attaches with its name, joined by the others, opened by the
// viewer. Only the user who created it may open it (mode 0600 on POSIX, a security descriptor
// that grants only its owner on Windows), and an object of another owner or with wider rights is
// refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "korvil_attach/korvil_layout.h"

namespace korvil_attach {

struct Mapping {
  std::uint8_t* base = nullptr;
  std::size_t size = 0;
  bool created = false;  // this call made the object; the caller fills it and marks it ready
  std::string name;      // the buffer's name
  // The system's hold on the object: on POSIX a descriptor, kept only while its creator makes the
  // buffer (a view keeps the object); on Windows the mapping's handle, kept as long as the view
  // (a named object lives while a handle to it is open). -1 for none.
  std::intptr_t object = -1;
  // While its creator makes the buffer: the lock that says it is at work (-1 once it is ready).
  std::intptr_t makingLock = -1;
  layout::Geometry geometry;
  layout::Offsets offsets;
};

// The system's object name for a buffer name (POSIX: "/" and the name; Windows: the name, in the
// session's namespace), or an empty string when the name is refused: empty, ".", "..", holding
// '/', a backslash (on Windows) or a NUL, not UTF-8, too long, or (POSIX) beginning with "sem.",
// which names a semaphore's own file in the same folder.
std::string SharedObjectName(const std::string& name);

// Creates the buffer `name` with the geometry `wanted`, or joins the buffer of that name when
// it is there and its layout checks out (its own geometry is then used). False, with the reason
// in `error`, for a name refused, a foreign object, or a layout that does not match.
bool CreateOrJoin(const std::string& name, const layout::Geometry& wanted, Mapping& mapping,
                  std::string& error);

// Marks a buffer this process created (CreateOrJoin's `created`) as filled: joiners wait for
// this mark before they read anything.
void MarkReady(Mapping& mapping);

// Opens the buffer `name`, which must exist and be ready. A buffer that never became ready and
// whose creator is gone is refused at once, as stale.
bool OpenExisting(const std::string& name, Mapping& mapping, std::string& error);

// Gives back what writers that were killed left (their process slots and segments), as a
// reader does it: a stretch of segments at a time, this process's pages of them given back
// after, so that reading every header never holds the whole ring. OpenExisting does it too.
void ReclaimAsReader(Mapping& mapping);

void Unmap(Mapping& mapping);

// Reads the system header of the buffer `name` as it is now, without joining it: whether the name
// names another buffer than one mapped (its creation stamp), or one ready yet. False when there is
// no such object of this user or it is shorter than a system header.
bool ReadSystemHeader(const std::string& name, layout::SystemHeader& system);

// Removes the buffer `name` unless a live process holds a slot in it (stale slots are freed
// first) or its creator is still making it. One that never became ready and whose creator is
// gone is stale and removed.
bool RemoveShared(const std::string& name, std::string& error);

}  // namespace korvil_attach
