// Whether a configuration's object name stands for exactly one named object of this system,
// and what a refused one may not be, for the configuration check's problem lines.
#pragma once

#include <string>

namespace tolvane_cli {

enum class ObjectKind { kSharedMemory, kSemaphore };

bool ValidObjectName(const std::wstring& name, ObjectKind kind);

// "empty, '/', '.', '..', NUL, or too long": what a name may not be.
const char* ObjectNameRules();

}  // namespace tolvane_cli
