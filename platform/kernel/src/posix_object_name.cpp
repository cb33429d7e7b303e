/*
 * Builds POSIX object names from wide ones; refusals come back empty.
 */
#include "kernel/posix_object_name.h"

#include "kernel/text_encoding.h"

namespace kernel {

std::string PosixObjectName(const std::wstring& name, std::size_t maxBytes) {
  if (name.empty() || name == L"." || name == L"..") return {};
  // The length 2 keeps the NUL in the searched set.
  if (name.find_first_of(std::wstring(L"/\0", 2)) != std::wstring::npos) return {};
  std::string utf8 = WideToUtf8(name);
  // The round trip exposes replaced values: 0xD800 comes back as U+FFFD, so the name is refused.
  if (utf8.size() > maxBytes || Utf8ToWide(utf8) != name) return {};
  return "/" + utf8;
}

std::string PosixSharedMemoryName(const std::wstring& name) {
  if (name.compare(0, 4, L"sem.") == 0) return {};
  return PosixObjectName(name, kSharedMemoryNameBytes);
}

}  // namespace kernel
