// The size a shared memory of `asked` bytes has once made: on POSIX the size it was given
// (ftruncate), so a section is refused by its exact size.
#pragma once

#include <cstddef>

namespace tolvane::test {

inline std::size_t SectionBytes(std::size_t asked) { return asked; }

}  // namespace tolvane::test
