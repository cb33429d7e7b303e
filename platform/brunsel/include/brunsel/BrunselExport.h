/// @file
/// Export marker of the brunsel shared library: its classes are its interface.
#pragma once

#include "kernel/dll_export.h"

#ifdef TOLVANE_BUILDING_BRUNSEL
/// Marks what the shared-memory library exports.
#define BRUNSEL_API KERNEL_DLL_EXPORT
#else
/// Marks what the shared-memory library exports.
#define BRUNSEL_API KERNEL_DLL_IMPORT
#endif
