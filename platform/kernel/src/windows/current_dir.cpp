// The current directory on Windows: the C runtime's _wgetcwd, whose limit counts UTF-16 units.
#include "kernel/current_dir.h"

#include <direct.h>

#include <vector>

namespace kernel {

NativeName CurrentDirectoryBytes(int size) {
  if (size <= 0) return {};
  std::vector<wchar_t> buffer(static_cast<std::size_t>(size));
  if (::_wgetcwd(buffer.data(), size) == nullptr) return {};
  return buffer.data();
}

wchar_t* wgetcwd(wchar_t* buffer, int size) {
  if (buffer == nullptr || size <= 0) return nullptr;
  return ::_wgetcwd(buffer, size);
}

}  // namespace kernel
