/*
 * Reserves an instance number by trying one named mutex per number, from 1 up, until one is newly
 * created.
 */
#include "korvil_instance_number.h"

#include <cstdio>

#include "kernel/named_mutex.h"

void korvil_reserve_instance_number(KorvilInstance& instance) {
  for (unsigned number = 1; number <= KORVIL_INSTANCE_MAX; ++number) {
    char name[100];
    // Process "abc" with number 7 gives a name ending in "abc_07".
    std::snprintf(name, sizeof name, "KorvilDLL.InstID.%s_%02d", instance.processName,
                  static_cast<int>(number));
    kernel::NamedMutexHandle mutex = nullptr;
    if (kernel::CreateMutexA(name, &mutex) == kernel::NamedMutexStatus::kCreated) {
      // The open handle holds the number until it is given back.
      instance.instanceMutex = mutex;
      instance.instanceNumber = static_cast<std::uint16_t>(number);
      return;
    }
  }
}

void korvil_give_back_instance_number(KorvilInstance& instance) {
  kernel::CloseHandle(instance.instanceMutex);
  instance.instanceMutex = nullptr;
}
