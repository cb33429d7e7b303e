/// @file
/// Module file names. A module handle is the base address of a loaded image (what dladdr
/// reports as dli_fbase, what the system's module functions take on Windows); the null handle
/// stands for the process's executable.
#pragma once

#include <string>

#include "kernel/native_name.h"
#include "kernel/windows_types.h"

namespace kernel {

// Copies the absolute file name of the module into `name` (at most `size` characters with the
// terminating NUL). Answers the length without the NUL; 0 when the module is unknown or size is
// 0; `size` when the name did not fit (the copy is then cut and terminated).
DWORD GetModuleFileNameW(HINSTANCE module, wchar_t* name, DWORD size);
DWORD GetModuleFileNameA(HINSTANCE module, char* name, DWORD size);

// The absolute file name of the module as the file system holds it: bytes, which need not be
// UTF-8 (UTF-16 units on Windows). Empty when the module is unknown or its name has `size`
// characters or more; characters are counted in the name's wide form, so this refuses exactly what
// GetModuleFileNameW cuts. (The wide form is text for people: bytes that are not UTF-8 become
// U+FFFD in it.)
NativeName ModuleFileBytes(HINSTANCE module, DWORD size);

// The handle of the loaded image that holds `address`, or null when no image holds it.
HINSTANCE GetModuleHandleOfAddress(const void* address);

// The handle of the module that this inline function is compiled into. It is hidden in every
// shared library, so each library that calls it gets its own copy and so its own base address.
inline HINSTANCE ThisModuleHandle() {
  return GetModuleHandleOfAddress(reinterpret_cast<const void*>(&ThisModuleHandle));
}

}  // namespace kernel
