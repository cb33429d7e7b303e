// The pages of a walked mapping on Windows. Views are mapped a page at a time already; giving
// pages back matters for the live shared buffers that Windows has none of yet, so it does nothing.
#include <windows.h>

#include "korvil_pages.h"

namespace korvil_attach::detail {

std::uintptr_t PageSize() {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  return system.dwPageSize != 0 ? system.dwPageSize : 4096;
}

void MapInSmallPages(const void*, std::size_t) {}

void DiscardPages(const void*, std::size_t) {}

}  // namespace korvil_attach::detail
