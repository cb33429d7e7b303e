// What a reader tells the system about the pages of a mapping it walks, so that reading a large
// buffer never holds all of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvil_attach::detail {

// The system's page size in bytes.
std::uintptr_t PageSize();

// The `bytes` bytes at `from` (whole pages) are mapped a page at a time, never as a huge page.
void MapInSmallPages(const void* from, std::size_t bytes);

// The `bytes` bytes at `from` (whole pages) are given back: read again, they come from the
// mapping's object.
void DiscardPages(const void* from, std::size_t bytes);

}  // namespace korvil_attach::detail
