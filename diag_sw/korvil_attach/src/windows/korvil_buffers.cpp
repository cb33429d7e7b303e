// The shared trace buffers of this user on Windows: none while the attach step makes none there
// (every buffer name is refused), so the list is empty.
#include <algorithm>

#include "korvil_attach/korvil_buffers.h"

namespace korvil_attach {

bool BufferInfo::Stale() const {
  if (beingMade) return false;
  return std::none_of(processes.begin(), processes.end(),
                      [](const BufferProcess& p) { return p.live; });
}

std::vector<BufferInfo> ListShared() { return {}; }

}  // namespace korvil_attach
