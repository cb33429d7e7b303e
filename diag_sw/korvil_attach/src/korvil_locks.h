// The trace locks of an attached buffer: process-shared, robust mutexes in the buffer itself.
#pragma once

#include <cstdint>

#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::detail {

// Hands the buffer's lock mutexes at `base` to the trace instance; a buffer this process
// `created` has them made first. False (nothing handed over) when they cannot be made.
bool SetUpLocks(std::uint8_t* base, const layout::Offsets& offsets, bool created);

}  // namespace korvil_attach::detail
