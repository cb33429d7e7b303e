/*
 * Accepts a configured name when the kernel helper for its kind gives a non-empty POSIX name for
 * it; an empty result means the name is refused.
 */
#include "object_names.h"

#include "kernel/posix_object_name.h"

namespace tolvane_cli {

bool ValidObjectName(const std::wstring& name, ObjectKind kind) {
  return !(kind == ObjectKind::kSemaphore
               ? kernel::PosixObjectName(name, kernel::kSemaphoreNameBytes)
               : kernel::PosixSharedMemoryName(name))
              .empty();
}

const char* ObjectNameRules() {
  return "empty, '/', '.', '..', NUL, too long, or a shared memory's beginning with \"sem.\"";
}

}  // namespace tolvane_cli
