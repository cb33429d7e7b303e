// The set-up of a new buffer: its system header, and the trace header and tables that
// registration and the readers start from.
#pragma once

#include <cstdint>

#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::detail {

// The system header of a new buffer at `base`: the geometry, the entry sizes and levels of its
// options, the counter rate and when it was made.
void FillSystemHeader(std::uint8_t* base, const layout::Geometry& geometry,
                      const layout::Offsets& offsets, const Options& options);

// The trace header and tables of a new buffer, which the process's trace state points at: the
// predefined labels and messages, and the reference region's presets.
void FillTables(const Options& options);

}  // namespace korvil_attach::detail
