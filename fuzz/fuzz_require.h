// A fuzz target's own checks: a broken one ends the run as a crash, so the fuzzer keeps the input.
#pragma once

#include <cstdlib>

namespace tolvane_fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace tolvane_fuzz
