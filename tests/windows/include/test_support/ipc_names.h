// Names of semaphores and shared memories for the Windows suite: every name carries this
// process's id, as other runs share the machine's (Wine's) object namespace. The system removes
// a named object with its last handle, so nothing can be left behind to check for.
#pragma once

#include <windows.h>

#include <string>

namespace tolvane::test {

inline std::string IpcTag() { return "tlvt-" + std::to_string(::GetCurrentProcessId()) + "-"; }

// A name no other process and no other call of this process uses.
inline std::wstring UniqueIpcName(const std::string& what) {
  static int next = 0;
  const std::string name = IpcTag() + std::to_string(++next) + "-" + what;
  return std::wstring(name.begin(), name.end());
}

}  // namespace tolvane::test
