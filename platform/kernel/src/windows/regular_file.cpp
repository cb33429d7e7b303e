// A whole small file on Windows: opened for reading with every sharing mode, so that a file a
// controller holds open is still read; only a disk file counts as regular.
#include "kernel/regular_file.h"

#include "kernel/windows_types.h"

namespace kernel {

bool ReadRegularFile(const NativeName& file, std::uint64_t maxBytes, std::string& bytes) {
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size) &&
            static_cast<std::uint64_t>(size.QuadPart) <= maxBytes;
  BY_HANDLE_FILE_INFORMATION info;
  ok = ok && ::GetFileInformationByHandle(handle, &info) &&
       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (ok) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[16384];
  while (ok) {
    DWORD got = 0;
    if (!::ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    ok = bytes.size() + got <= maxBytes;
    if (ok) bytes.append(chunk, got);
  }
  ::CloseHandle(handle);
  return ok;
}

}  // namespace kernel
