// On Windows a pipe whose reader went away answers a look with ERROR_BROKEN_PIPE.
#include "common/output_gone.h"

#include <io.h>
#include <windows.h>

namespace tolvane_cli {

bool OutputGone(int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE) return false;
  DWORD available = 0;
  return PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) == 0 &&
         GetLastError() == ERROR_BROKEN_PIPE;
}

}  // namespace tolvane_cli
