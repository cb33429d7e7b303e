#include "korvil_floor.h"

#include <fmt/format.h>

#include <cstring>

namespace {

template <unsigned N>
inline void Store(const void* point, const std::uint32_t* slots) {
  std::uint8_t* capture = nullptr;
  std::uint8_t* entry = floor_allocate(16 + 4 * N, &capture);
  const std::uint64_t header[2] = {reinterpret_cast<std::uintptr_t>(point) & 0xFFFF, 0};
  std::memcpy(entry, header, 16);
  std::memcpy(entry + 16, slots, 4 * N);
}

}  // namespace

extern "C" {

FloorAllocateEntry floor_allocate = nullptr;

void floor_store_1(const void* point, unsigned /*channel*/, std::uint32_t slot0) {
  Store<1>(point, &slot0);
}

void floor_store_2(const void* point, unsigned /*channel*/, std::uint32_t slot0,
                   std::uint32_t slot1) {
  const std::uint32_t slots[2] = {slot0, slot1};
  Store<2>(point, slots);
}

void floor_format_2(const void* point, unsigned /*channel*/, int value0, unsigned value1) {
  char text[256];
  const auto result =
      fmt::format_to_n(text, sizeof text - 1, "Can't register process id {} ({})!", value0, value1);
  const auto length = static_cast<std::uint32_t>(result.out - text);
  text[length] = '\0';
  std::uint8_t* capture = nullptr;
  std::uint8_t* entry = floor_allocate((16 + length + 1 + 3) & ~3u, &capture);
  const std::uint64_t header[2] = {reinterpret_cast<std::uintptr_t>(point) & 0xFFFF, 0};
  std::memcpy(entry, header, 16);
  std::memcpy(entry + 16, text, length + 1);
}
}
