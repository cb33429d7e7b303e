// Trace files written on Windows: the C library's fopen knows no "x", so a new file is made as
// _O_EXCL makes it, and a rename replaces a file there as MoveFileExW does. Paths are UTF-8.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "kernel/text_encoding.h"
#include "korvil_file_write.h"
#include "windows/korvil_system_error.h"

namespace korvil_attach::detail {

std::FILE* CreateNewFile(const std::string& path) {
  const int descriptor = _wopen(kernel::Utf8ToWide(path).c_str(),
                                _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
}

bool RenameOver(const std::string& from, const std::string& to) {
  if (MoveFileExW(kernel::Utf8ToWide(from).c_str(), kernel::Utf8ToWide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = ErrnoOf(GetLastError());
  return false;
}

void RemoveFile(const std::string& path) { _wremove(kernel::Utf8ToWide(path).c_str()); }

}  // namespace korvil_attach::detail
