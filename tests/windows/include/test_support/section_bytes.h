// The size a section of `asked` bytes has once made. The system keeps a section in whole pages
// and reports its size so (Wine does too): a view of the section may take all of its last page,
// and whoever opens it by name sees that size, not the one it was made with. So on Windows a
// section is refused only by the whole pages it has.
#pragma once

#include <windows.h>

#include <cstddef>

namespace tolvane::test {

inline std::size_t SectionBytes(std::size_t asked) {
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  return (asked + page - 1) / page * page;
}

}  // namespace tolvane::test
