// A value point's plain size (KorvilTracePoint::plainSize), which registration sets and the emit
// path sets again once a capture-once point has been captured.
#pragma once

#include "korvil/korvil_records.h"

namespace korvil::detail {

// Once a point has its index and nothing is left to capture: a value point that keeps its level
// out of the entry and whose entry takes exactly the size it asks for gets that size as its plain
// size, stored after the index, so that a write that finds it finds the index too.
void MarkPlain(KorvilTracePoint* point);

}  // namespace korvil::detail
