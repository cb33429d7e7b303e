// Processes of an executable on Windows: a Toolhelp snapshot of the processes, each one's image
// file name from QueryFullProcessImageNameW, compared with the executable's full path without
// regard to case, as the file system compares names.
#include "halvek/QelProcCtrl.h"

#include <windows.h>
// After windows.h: the snapshot calls need its types.
#include <tlhelp32.h>

#include <algorithm>
#include <string>

namespace {

// The full path of a file as the system spells it; empty when it does not exist.
std::wstring FullPathOf(const wchar_t* path) {
  wchar_t buffer[32768];
  const DWORD length = ::GetFullPathNameW(path, 32768, buffer, nullptr);
  if (length == 0 || length >= 32768) return {};
  if (::GetFileAttributesW(buffer) == INVALID_FILE_ATTRIBUTES) return {};
  return std::wstring(buffer, length);
}

std::wstring ImageOf(DWORD processId) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return {};
  wchar_t buffer[32768];
  DWORD length = 32768;
  std::wstring image;
  if (::QueryFullProcessImageNameW(process, 0, buffer, &length)) image.assign(buffer, length);
  ::CloseHandle(process);
  return image;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

CQelProcCtrl::CQelProcCtrl() = default;
CQelProcCtrl::CQelProcCtrl(const CQelProcCtrl&) = default;
CQelProcCtrl& CQelProcCtrl::operator=(const CQelProcCtrl&) = default;
CQelProcCtrl::~CQelProcCtrl() = default;

bool CQelProcCtrl::GetAllAbidinglyPIDsOfProcess(const boost::filesystem::path& executable,
                                                std::vector<unsigned long>& processIds) const {
  processIds.clear();
  if (executable.empty()) return false;
  const std::wstring wanted = FullPathOf(executable.c_str());
  if (wanted.empty()) return false;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  // A process that ends during the scan has no image name any more and is left out.
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    const std::wstring image = ImageOf(entry.th32ProcessID);
    if (!image.empty() && SameName(image, wanted)) processIds.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  std::sort(processIds.begin(), processIds.end());
  return true;
}
