/// @file
/// The Windows type names that the controller's interfaces are written in, mapped once onto
/// fixed-width POSIX types. Nothing else in the tree spells these out again.
#pragma once

#ifdef _WIN32

// On Windows the names are the system's own. The lean set of its headers, so that they keep out
// of the way of the XML parser's names (DOMDocument) and of std::min and std::max.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else

#include <cstdint>

/// An unsigned 32-bit value.
using DWORD = std::uint32_t;
/// A truth value as an int: 0 false, anything else true.
using BOOL = int;
using HINSTANCE = void*;  ///< a module handle is the base address of its loaded image

#ifndef TRUE
/// The BOOL value true.
#define TRUE 1
#endif
#ifndef FALSE
/// The BOOL value false.
#define FALSE 0
#endif

/// The 64-bit signed counter value, with the two 32-bit halves the Windows header also offers.
union LARGE_INTEGER {
  struct {
    /// The low 32 bits.
    std::uint32_t LowPart;
    /// The high 32 bits, signed.
    std::int32_t HighPart;
  } u;  ///< the low and the high 32 bits
  /// The whole 64-bit value.
  std::int64_t QuadPart;
};

#endif
