#include "kernel/module_file.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernel/text_encoding.h"

namespace kernel {
namespace {

// The absolute file name of the module, as the kernel and the loader know it; empty when the
// handle names no loaded image.
std::string ModuleFileName(HINSTANCE module) {
  char resolved[PATH_MAX];
  if (module == nullptr) {
    const ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (length <= 0) return {};
    return std::string(resolved, static_cast<std::size_t>(length));
  }
  Dl_info info;
  if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr)
    return {};
  // A library opened by a relative name keeps that name in the loader; resolve it so the result
  // is absolute, as callers expect of a module file name.
  if (info.dli_fname[0] == '/') return info.dli_fname;
  if (realpath(info.dli_fname, resolved) == nullptr) return {};
  return resolved;
}

template <typename Char>
DWORD CopyName(const std::basic_string<Char>& name, Char* out, DWORD size) {
  if (out == nullptr || size == 0 || name.empty()) return 0;
  if (name.size() >= size) {
    std::memcpy(out, name.data(), (size - 1) * sizeof(Char));
    out[size - 1] = 0;
    return size;
  }
  std::memcpy(out, name.data(), name.size() * sizeof(Char));
  out[name.size()] = 0;
  return static_cast<DWORD>(name.size());
}

}  // namespace

DWORD GetModuleFileNameW(HINSTANCE module, wchar_t* name, DWORD size) {
  return CopyName(Utf8ToWide(ModuleFileName(module)), name, size);
}

DWORD GetModuleFileNameA(HINSTANCE module, char* name, DWORD size) {
  return CopyName(ModuleFileName(module), name, size);
}

std::string ModuleFileBytes(HINSTANCE module, DWORD size) {
  std::string name = ModuleFileName(module);
  if (Utf8ToWide(name).size() >= size) return {};
  return name;
}

HINSTANCE GetModuleHandleOfAddress(const void* address) {
  Dl_info info;
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace kernel
