// The attach step's options: which ones can make a buffer, the geometry they ask for, and the
// options a process that joins a shared buffer works with.
#pragma once

#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::detail {

// False for options that cannot make a buffer (tables, segments or ring out of range).
bool ValidOptions(const Options& options);

// The geometry of a buffer of valid options.
layout::Geometry GeometryOf(const Options& options);

// The options a joiner works with: the buffer's own sizes, locks in mutex mode, no presets.
Options JoinedOptions(const layout::SystemHeader& header, const Options& asked);

}  // namespace korvil_attach::detail
