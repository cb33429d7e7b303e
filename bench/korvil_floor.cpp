#include "korvil_floor.h"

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
}
