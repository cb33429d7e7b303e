#include "object_names.h"

#include "kernel/posix_object_name.h"

namespace tolvane_cli {

bool ValidObjectName(const std::wstring& name, ObjectKind kind) {
  return !kernel::PosixObjectName(name, kind == ObjectKind::kSemaphore
                                            ? kernel::kSemaphoreNameBytes
                                            : kernel::kSharedMemoryNameBytes)
              .empty();
}

const char* ObjectNameRules() { return "empty, '/', '.', '..', NUL, or too long"; }

}  // namespace tolvane_cli
