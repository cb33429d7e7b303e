// A stored record read out of a buffer's or a file's bytes, wherever they lie: a copy, so that
// no alignment is assumed.
#pragma once

#include <cstdint>
#include <cstring>

namespace korvil_attach::detail {

template <typename T>
T Load(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace korvil_attach::detail
