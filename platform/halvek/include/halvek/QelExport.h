/// @file
/// Export marker of the halvek shared library: its classes are its interface.
#pragma once

#include "kernel/dll_export.h"

#ifdef TOLVANE_BUILDING_HALVEK
/// Marks what the utility library exports.
#define HALVEK_API KERNEL_DLL_EXPORT
#else
/// Marks what the utility library exports.
#define HALVEK_API KERNEL_DLL_IMPORT
#endif
