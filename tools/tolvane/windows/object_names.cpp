// Named objects on Windows: a name is one object of the session's namespace unless it is
// empty, holds a backslash (which picks another namespace) or a NUL, or is longer than a path.
#include <windows.h>

#include "commands/object_names.h"

namespace tolvane_cli {

bool ValidObjectName(const std::wstring& name, ObjectKind) {
  return !name.empty() && name.size() <= MAX_PATH &&
         name.find_first_of(std::wstring(L"\\\0", 2)) == std::wstring::npos;
}

const char* ObjectNameRules() { return "empty, '\\', NUL, or too long"; }

}  // namespace tolvane_cli
