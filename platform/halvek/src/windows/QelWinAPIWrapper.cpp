// The system's file mappings on the paging file, as the seam passes them.
#include "halvek/QelWinAPIWrapper.h"

IQelWinAPIWrapper::~IQelWinAPIWrapper() = default;
CQelWinAPIWrapper::CQelWinAPIWrapper() = default;
CQelWinAPIWrapper::~CQelWinAPIWrapper() = default;

HANDLE CQelWinAPIWrapper::CreateSharedMemory(const wchar_t* name, std::uint64_t bytes) {
  // A name that already exists yields a handle to the existing section, which keeps its own size,
  // and GetLastError then gives ERROR_ALREADY_EXISTS. The size travels as two halves: 0x100000010
  // bytes become high 1 and low 0x10.
  return ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                              static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes), name);
}

HANDLE CQelWinAPIWrapper::OpenSharedMemory(const wchar_t* name) {
  // SECTION_QUERY too, so that the section's size can be asked for.
  return ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE | SECTION_QUERY, FALSE, name);
}

// Zero `bytes` maps the whole section; a count beyond the section's size fails with null.
void* CQelWinAPIWrapper::MapSharedMemory(HANDLE mapping, std::size_t bytes) {
  return ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
}

namespace {

// SectionBasicInformation of NtQuerySection (ntdll), which has no header of the SDK.
struct SectionBasicInformation {
  PVOID base;
  ULONG attributes;
  LARGE_INTEGER size;
};
using QuerySection = LONG(NTAPI*)(HANDLE, int, PVOID, SIZE_T, PSIZE_T);

}  // namespace

// `bytes` is written only on success. The handle needs SECTION_QUERY access, which
// OpenSharedMemory asks for.
BOOL CQelWinAPIWrapper::GetSharedMemorySize(HANDLE mapping, std::uint64_t& bytes) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query = reinterpret_cast<QuerySection>(reinterpret_cast<void*>(
      ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQuerySection") : nullptr));
  SectionBasicInformation information{};
  // Class 0 selects the basic information, and a negative NTSTATUS means failure.
  if (query == nullptr || mapping == nullptr ||
      query(mapping, 0, &information, sizeof information, nullptr) < 0 ||
      information.size.QuadPart < 0)
    return FALSE;
  bytes = static_cast<std::uint64_t>(information.size.QuadPart);
  return TRUE;
}

BOOL CQelWinAPIWrapper::UnmapSharedMemory(const void* view) { return ::UnmapViewOfFile(view); }

// Views still mapped stay usable after this; the section lasts until its last handle and view are
// gone.
BOOL CQelWinAPIWrapper::CloseSharedMemory(HANDLE mapping) { return ::CloseHandle(mapping); }

void* CQelWinAPIWrapper::MapAnonymousMemory(std::size_t bytes, bool /*shared*/) {
  if (bytes == 0) return nullptr;
  // Widened to 64 bits first, because shifting a 32-bit size_t by 32 is undefined.
  const HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                              static_cast<DWORD>(std::uint64_t{bytes} >> 32),
                                              static_cast<DWORD>(bytes), nullptr);
  if (mapping == nullptr) return nullptr;
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
  // The view keeps the section alive: the handle is not needed any more.
  ::CloseHandle(mapping);
  if (view == nullptr) return nullptr;
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize != 0 ? system.dwPageSize : 4096;
  auto* bytesAt = static_cast<volatile std::uint8_t*>(view);
  // Writes one byte per page so that each is faulted in now; volatile keeps the writes from being
  // optimised away. New pages are already zero, so the contents don't change. With 4096-byte
  // pages, 10000 bytes are touched at 0, 4096 and 8192.
  for (std::size_t at = 0; at < bytes; at += page) bytesAt[at] = 0;
  return view;
}

int CQelWinAPIWrapper::UnmapSharedMemory(void* view, std::size_t /*bytes*/) {
  return ::UnmapViewOfFile(view) ? 0 : -1;
}

// Nothing to unlink: the system drops a section's name with its last reference.
int CQelWinAPIWrapper::UnlinkSharedMemory(const char* /*name*/) { return 0; }
