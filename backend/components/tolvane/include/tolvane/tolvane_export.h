/// @file
/// Export marker of libtolvane.so: the library's interface is its CVC/IVC classes, nothing else.
#pragma once

#include "kernel/dll_export.h"

#ifdef TOLVANE_BUILDING_TOLVANE
/// Marks what the controller library exports.
#define TOLVANE_API KERNEL_DLL_EXPORT
#else
/// Marks what the controller library exports.
#define TOLVANE_API KERNEL_DLL_IMPORT
#endif
