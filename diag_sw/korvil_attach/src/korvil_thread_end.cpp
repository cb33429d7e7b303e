#include "korvil_thread_end.h"

namespace korvil_attach::detail {
namespace {

struct ThreadEnd {
  void (*end)() = nullptr;
  ~ThreadEnd() {
    if (end != nullptr) end();
  }
};
thread_local ThreadEnd threadEnd;

}  // namespace

void ArmThreadEnd(void (*end)()) { threadEnd.end = end; }

}  // namespace korvil_attach::detail
