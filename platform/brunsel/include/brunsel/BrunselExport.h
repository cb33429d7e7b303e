// Export marker of the brunsel shared library: its classes are its interface.
#pragma once

#include "kernel/dll_export.h"

#ifdef TOLVANE_BUILDING_BRUNSEL
#define BRUNSEL_API KERNEL_DLL_EXPORT
#else
#define BRUNSEL_API KERNEL_DLL_IMPORT
#endif
