// The seven numbered trace locks. By default each is a mutex of this process; an attach step
// may switch them to mutexes that every process attached to the same buffer shares.
//
//   0  fill of the string area (taken inside 1 or 2, never the other way round)
//   1  module registration        2  point registration (1 and 2 are never held together)
//   4  fill of the capture area   6  the formatted-text pool      3, 5  unused here
#pragma once

#include "korvil/korvil_export.h"

constexpr unsigned KORVIL_LOCK_COUNT = 7;
constexpr unsigned KORVIL_LOCK_STRINGS = 0;
constexpr unsigned KORVIL_LOCK_MODULES = 1;
constexpr unsigned KORVIL_LOCK_POINTS = 2;
constexpr unsigned KORVIL_LOCK_CAPTURE = 4;
constexpr unsigned KORVIL_LOCK_TEXT_POOL = 6;

extern "C" {
KORVIL_API void korvil_lock(unsigned number);
KORVIL_API void korvil_unlock(unsigned number);
}
