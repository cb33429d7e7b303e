/// @file
/// The header at the start of a shared-memory section with header. It lets a section be opened
/// by its name alone: the header says what it is, which layout it has and how much payload
/// follows it. All fields are 32-bit, in the machine's order; the payload starts at
/// `headerBytes`. The layout is shared by every process that opens the section: only add fields
/// at the end, in `reserved`, and raise the version when a field changes its meaning.
#pragma once

#include <cstdint>

/// What the payload holds.
enum SHMStateEnum : std::uint32_t {
  SHM_STATE_NONE = 0,     ///< no header (a section without header, or nothing open)
  SHM_STATE_EMPTY = 1,    ///< made, or reset: the payload holds nothing yet
  SHM_STATE_VALID = 2,    ///< a writer has put a complete payload in
  SHM_STATE_INVALID = 3,  ///< a writer has declared the payload unusable (mid-update, given up)
};

constexpr std::uint32_t NCU_SHM_MAGIC = 0x4D48534Eu;  ///< "NSHM" in memory order
/// The header version this library writes and accepts.
constexpr std::uint32_t NCU_SHM_HEADER_VERSION = 1;

/// The 32-byte header at the start of a section with header.
struct NCUshmHeadDefType {
  std::uint32_t magic;         ///< NCU_SHM_MAGIC; written last when a section is made
  std::uint32_t version;       ///< NCU_SHM_HEADER_VERSION
  std::uint32_t headerBytes;   ///< sizeof(NCUshmHeadDefType)
  std::uint32_t state;         ///< an SHMStateEnum
  std::uint32_t payloadBytes;  ///< bytes after the header
  std::uint32_t reserved[3];
};
static_assert(sizeof(NCUshmHeadDefType) == 32, "the header layout is shared between processes");
