// A process's slot in a shared buffer: its row in the process table, and the trace thread that
// keeps the row's life sign fresh and gives back what killed processes left.
#pragma once

#include <cstdint>

#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::detail {

// Takes a slot and its row in the buffer at `base`, hands them to the trace instance (for the
// exit sequence) and starts the trace thread. Every process leaves its row in the history too.
// Answers the slot, 0 when all KORVIL_PROCESS_SLOTS were taken (the process writes without).
unsigned JoinProcesses(std::uint8_t* base, const layout::Offsets& offsets,
                       const layout::Geometry& geometry);

}  // namespace korvil_attach::detail
