#include "kernel/current_dir.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "kernel/text_encoding.h"

namespace kernel {
namespace {

// The current directory's bytes and their wide form; false when the directory cannot be read
// or the wide form has `size` characters or more.
bool ReadCurrentDirectory(int size, std::string& bytes, std::wstring& wide) {
  char narrow[PATH_MAX];
  if (size <= 0 || getcwd(narrow, sizeof narrow) == nullptr) return false;
  bytes = narrow;
  // The limit counts characters of the wide name, not bytes of its 8-bit form.
  wide = Utf8ToWide(bytes);
  return wide.size() < static_cast<std::size_t>(size);
}

}  // namespace

std::string CurrentDirectoryBytes(int size) {
  std::string bytes;
  std::wstring wide;
  return ReadCurrentDirectory(size, bytes, wide) ? bytes : std::string();
}

wchar_t* wgetcwd(wchar_t* buffer, int size) {
  std::string bytes;
  std::wstring wide;
  if (buffer == nullptr || !ReadCurrentDirectory(size, bytes, wide)) return nullptr;
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return buffer;
}

}  // namespace kernel
