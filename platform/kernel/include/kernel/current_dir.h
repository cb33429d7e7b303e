/// @file
/// The process's current directory: as the file system holds its name, and as wide text.
#pragma once

#include <string>

#include "kernel/native_name.h"

namespace kernel {

// The current directory's name as the file system holds it: bytes, which need not be UTF-8
// (UTF-16 units on Windows).
// Empty when the directory cannot be read or its name has `size` characters or more; characters
// are counted in the name's wide form, so this refuses exactly what wgetcwd refuses.
NativeName CurrentDirectoryBytes(int size);

// Writes the current directory into `buffer` (at most `size` characters with the NUL) and
// returns `buffer`; null when the directory cannot be read or its name does not fit, as the C
// runtime's function of the same purpose does. The wide form is text for people: bytes of the
// name that are not UTF-8 become U+FFFD.
wchar_t* wgetcwd(wchar_t* buffer, int size);

}  // namespace kernel
