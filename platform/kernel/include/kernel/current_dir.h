// The process's current directory as wide text.
#pragma once

namespace kernel {

// Writes the current directory into `buffer` (at most `size` characters with the NUL) and
// returns `buffer`; null when the directory cannot be read or its name does not fit, as the C
// runtime's function of the same purpose does.
wchar_t* wgetcwd(wchar_t* buffer, int size);

}  // namespace kernel
