// How a shared library marks its interface, per platform: on Windows a module exports what it
// defines with dllexport and its users import it with dllimport (data in particular can only be
// reached that way); on POSIX both are the default visibility, as everything else is hidden.
// Each library's export header picks one of the two by whether that library is being built.
#pragma once

#ifdef _WIN32
#define KERNEL_DLL_EXPORT __declspec(dllexport)
#define KERNEL_DLL_IMPORT __declspec(dllimport)
#else
#define KERNEL_DLL_EXPORT __attribute__((visibility("default")))
#define KERNEL_DLL_IMPORT __attribute__((visibility("default")))
#endif
