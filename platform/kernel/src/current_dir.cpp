#include "kernel/current_dir.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernel/text_encoding.h"

namespace kernel {

wchar_t* wgetcwd(wchar_t* buffer, int size) {
  char narrow[PATH_MAX];
  if (buffer == nullptr || size <= 0 || getcwd(narrow, sizeof narrow) == nullptr) return nullptr;
  // The limit counts characters of the wide name, not bytes of its UTF-8 form.
  const std::wstring wide = Utf8ToWide(narrow);
  if (wide.size() >= static_cast<std::size_t>(size)) return nullptr;
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return buffer;
}

}  // namespace kernel
