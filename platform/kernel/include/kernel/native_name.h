// A file name as the file system holds it: bytes on POSIX (which need not be UTF-8), UTF-16 units
// on Windows. This is what a path is made of on each platform, so names the system hands over
// go into paths without a conversion that could change them.
#pragma once

#include <string>

namespace kernel {

#ifdef _WIN32
using NativeName = std::wstring;
#else
using NativeName = std::string;
#endif

// Our own wide text (folder and file names the controller defines) as a native name: UTF-8 on
// POSIX, the text itself on Windows. Never used on names the system handed over.
NativeName NativeNameOfText(const std::wstring& text);

// The 8-bit text a trace point prints for a native name: its bytes on POSIX, UTF-8 on Windows
// (a lone surrogate as U+FFFD), never the ANSI code page's approximation.
std::string PrintableNativeName(const NativeName& name);

}  // namespace kernel
