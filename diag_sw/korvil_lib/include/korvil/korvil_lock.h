/// @file
/// The seven numbered trace locks. By default each is a mutex of this process; an attach step
/// may switch them to mutexes that every process attached to the same buffer shares. The string
/// lock is taken inside the module or the point lock, never the other way round; the module and
/// the point lock are never held together.
#pragma once

#include "korvil/korvil_buffer_format.h"  // KORVIL_LOCK_COUNT
#include "korvil/korvil_export.h"

constexpr unsigned KORVIL_LOCK_STRINGS = 0;    ///< the fill of the string area
constexpr unsigned KORVIL_LOCK_MODULES = 1;    ///< module registration
constexpr unsigned KORVIL_LOCK_POINTS = 2;     ///< point registration
constexpr unsigned KORVIL_LOCK_UNUSED_3 = 3;   ///< kept for the numbering; no code here takes it
constexpr unsigned KORVIL_LOCK_CAPTURE = 4;    ///< the fill of the capture area
constexpr unsigned KORVIL_LOCK_UNUSED_5 = 5;   ///< kept for the numbering; no code here takes it
constexpr unsigned KORVIL_LOCK_TEXT_POOL = 6;  ///< the formatted-text pool

extern "C" {
/// Takes trace lock  (a KORVIL_LOCK_ value); a shared lock whose owner died is taken over.
KORVIL_API void korvil_lock(unsigned number);
/// Gives trace lock  back.
KORVIL_API void korvil_unlock(unsigned number);
}
