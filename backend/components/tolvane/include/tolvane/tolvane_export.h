// Export marker of libtolvane.so: the library's interface is its CVC/IVC classes, nothing else.
#pragma once

#include "kernel/dll_export.h"

#ifdef TOLVANE_BUILDING_TOLVANE
#define TOLVANE_API KERNEL_DLL_EXPORT
#else
#define TOLVANE_API KERNEL_DLL_IMPORT
#endif
