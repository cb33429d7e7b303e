// The system's file mappings on the paging file, as the seam passes them.
#include "halvek/QelWinAPIWrapper.h"

IQelWinAPIWrapper::~IQelWinAPIWrapper() = default;
CQelWinAPIWrapper::CQelWinAPIWrapper() = default;
CQelWinAPIWrapper::~CQelWinAPIWrapper() = default;

HANDLE CQelWinAPIWrapper::CreateSharedMemory(const wchar_t* name, std::uint64_t bytes) {
  return ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                              static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes), name);
}

HANDLE CQelWinAPIWrapper::OpenSharedMemory(const wchar_t* name) {
  // SECTION_QUERY too, so that the section's size can be asked for.
  return ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE | SECTION_QUERY, FALSE, name);
}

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

BOOL CQelWinAPIWrapper::GetSharedMemorySize(HANDLE mapping, std::uint64_t& bytes) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query = reinterpret_cast<QuerySection>(reinterpret_cast<void*>(
      ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQuerySection") : nullptr));
  SectionBasicInformation information{};
  if (query == nullptr || mapping == nullptr ||
      query(mapping, 0, &information, sizeof information, nullptr) < 0 ||
      information.size.QuadPart < 0)
    return FALSE;
  bytes = static_cast<std::uint64_t>(information.size.QuadPart);
  return TRUE;
}

BOOL CQelWinAPIWrapper::UnmapSharedMemory(const void* view) { return ::UnmapViewOfFile(view); }

BOOL CQelWinAPIWrapper::CloseSharedMemory(HANDLE mapping) { return ::CloseHandle(mapping); }
