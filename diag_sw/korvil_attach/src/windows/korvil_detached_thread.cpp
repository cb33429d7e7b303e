// A detached thread on Windows (no signals to block there).
#include <thread>

#include "korvil_ticker.h"

namespace korvil_attach::detail {

bool StartDetachedThread(void (*main)()) {
  try {
    std::thread(main).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace korvil_attach::detail
