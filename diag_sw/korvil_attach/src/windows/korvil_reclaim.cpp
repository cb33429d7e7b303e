// The clocks of the buffer's time stamps on Windows. Reclaiming what killed processes left is a
// shared buffer's task, and Windows has none yet: nothing to give back.
#include <chrono>

#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::layout {
namespace {

template <typename Clock>
std::uint64_t ClockNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

}  // namespace

std::uint64_t MonotonicNs() { return ClockNs<std::chrono::steady_clock>(); }
std::uint64_t WallNs() { return ClockNs<std::chrono::system_clock>(); }

unsigned ReclaimSegments(std::uint8_t*, const Offsets&, const Geometry&) { return 0; }

unsigned ReclaimSlots(std::uint8_t*, const Offsets&, std::uint64_t) { return 0; }

}  // namespace korvil_attach::layout
