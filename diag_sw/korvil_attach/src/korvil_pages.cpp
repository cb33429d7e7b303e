/*
 * Wraps sysconf and madvise for reading a mapping page by page; the results of madvise are
 * ignored, so a refused request goes unreported.
 */
#include "korvil_pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace korvil_attach::detail {

std::uintptr_t PageSize() {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
}

void MapInSmallPages(const void* from, std::size_t bytes) {
  madvise(const_cast<void*>(from), bytes, MADV_NOHUGEPAGE);
}

void DiscardPages(const void* from, std::size_t bytes) {
  madvise(const_cast<void*>(from), bytes, MADV_DONTNEED);
}

}  // namespace korvil_attach::detail
