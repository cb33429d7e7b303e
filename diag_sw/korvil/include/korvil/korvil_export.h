/// @file
/// Export marker of libkorvil.so: its C functions and its state are its interface.
#pragma once

#include "kernel/dll_export.h"

#ifdef TOLVANE_BUILDING_KORVIL
/// Marks what the trace facility exports.
#define KORVIL_API KERNEL_DLL_EXPORT
#else
/// Marks what the trace facility exports.
#define KORVIL_API KERNEL_DLL_IMPORT
#endif
