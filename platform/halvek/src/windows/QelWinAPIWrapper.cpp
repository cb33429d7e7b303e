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
  return ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
}

void* CQelWinAPIWrapper::MapSharedMemory(HANDLE mapping, std::size_t bytes) {
  return ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
}

BOOL CQelWinAPIWrapper::GetSharedMemorySize(const void* view, std::uint64_t& bytes) {
  MEMORY_BASIC_INFORMATION region;
  if (view == nullptr || ::VirtualQuery(view, &region, sizeof region) != sizeof region ||
      region.Type != MEM_MAPPED)
    return FALSE;
  bytes = region.RegionSize;
  return TRUE;
}

BOOL CQelWinAPIWrapper::UnmapSharedMemory(const void* view) { return ::UnmapViewOfFile(view); }

BOOL CQelWinAPIWrapper::CloseSharedMemory(HANDLE mapping) { return ::CloseHandle(mapping); }
