// Process slots belong to shared buffers, which Windows has none of yet: no slot, no trace thread.
#include "korvil_process_slot.h"

namespace korvil_attach::detail {

unsigned JoinProcesses(std::uint8_t*, const layout::Offsets&, const layout::Geometry&) { return 0; }

}  // namespace korvil_attach::detail
