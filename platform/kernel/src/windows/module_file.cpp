// Module file names on Windows: the loader's own names, through GetModuleFileNameW and
// GetModuleHandleExW. A handle that is no loaded image's base gives no name.
#include "kernel/module_file.h"

#include <vector>

namespace kernel {
namespace {

// The whole name of the module; empty when the handle names no loaded image. The system cuts a
// name that does not fit, so the buffer grows until it holds the name with its NUL.
std::wstring ModuleFileName(HINSTANCE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return {};  // longer than any path the system can hold
    buffer.resize(buffer.size() * 2);
  }
}

template <typename Char>
DWORD CopyName(const std::basic_string<Char>& name, Char* out, DWORD size) {
  if (out == nullptr || size == 0 || name.empty()) return 0;
  if (name.size() >= size) {
    name.copy(out, size - 1);
    out[size - 1] = 0;
    return size;
  }
  name.copy(out, name.size());
  out[name.size()] = 0;
  return static_cast<DWORD>(name.size());
}

// Null for the executable; otherwise only the base address of a loaded image is a module.
bool IsModule(HINSTANCE module) {
  return module == nullptr || GetModuleHandleOfAddress(module) == module;
}

}  // namespace

DWORD GetModuleFileNameW(HINSTANCE module, wchar_t* name, DWORD size) {
  if (!IsModule(module)) return 0;
  return CopyName(ModuleFileName(module), name, size);
}

DWORD GetModuleFileNameA(HINSTANCE module, char* name, DWORD size) {
  if (!IsModule(module) || name == nullptr || size == 0) return 0;
  // The system's 8-bit form, in the process's code page, as the A functions give it.
  std::vector<char> buffer(32768);
  const DWORD length =
      ::GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return 0;
  return CopyName(std::string(buffer.data(), length), name, size);
}

NativeName ModuleFileBytes(HINSTANCE module, DWORD size) {
  if (!IsModule(module)) return {};
  std::wstring name = ModuleFileName(module);
  if (name.size() >= size) return {};
  return name;
}

HINSTANCE GetModuleHandleOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr || !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                  static_cast<LPCWSTR>(address), &module))
    return nullptr;
  return module;
}

}  // namespace kernel
