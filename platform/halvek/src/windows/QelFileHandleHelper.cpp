// The processes that hold a file open, on Windows. Two sources, merged:
// - the Restart Manager, the system's own answer (it also names services and programs that
//   hold a file without an open handle, such as a mapped image);
// - the system handle table (NtQuerySystemInformation with SystemExtendedHandleInformation):
//   each file handle of another process is duplicated into this one and compared with the file
//   by volume and file index. This is the way that also works where the Restart Manager answers
//   with an empty list (as under Wine).
// Handles of other types are never touched beyond their type check, so a pipe can't block the
// scan.
#include "halvek/QelFileHandleHelper.h"

#include <windows.h>
// After windows.h: these need its types.
#include <restartmanager.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

struct FileIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  bool operator==(const FileIdentity& o) const {
    return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow;
  }
};

bool IdentityOf(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return false;
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

void FromRestartManager(const wchar_t* file, std::map<DWORD, std::wstring>& holders) {
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS) return;
  LPCWSTR files[] = {file};
  if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    std::vector<RM_PROCESS_INFO> found(16);
    for (int attempt = 0; attempt < 4; ++attempt) {
      UINT needed = 0;
      UINT count = static_cast<UINT>(found.size());
      DWORD reasons = 0;
      const DWORD result = ::RmGetList(session, &needed, &count, found.data(), &reasons);
      if (result == ERROR_MORE_DATA) {
        found.resize(needed + 4);
        continue;
      }
      if (result == ERROR_SUCCESS)
        for (UINT i = 0; i < count; ++i)
          holders.emplace(found[i].Process.dwProcessId, found[i].strAppName);
      break;
    }
  }
  ::RmEndSession(session);
}

// The layout of SystemExtendedHandleInformation (class 64).
struct HandleEntry {
  PVOID object;
  ULONG_PTR processId;
  ULONG_PTR handle;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kExtendedHandleInformation = 64;
constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);

std::vector<unsigned char> ReadHandleTable() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQuerySystemInformation") : nullptr));
  std::vector<unsigned char> buffer;
  if (query == nullptr) return buffer;
  buffer.resize(1 << 20);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(kExtendedHandleInformation, buffer.data(),
                              static_cast<ULONG>(buffer.size()), &needed);
    if (status == kLengthMismatch) {
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + (1 << 16)));
      continue;
    }
    if (status < 0) buffer.clear();
    return buffer;
  }
  buffer.clear();
  return buffer;
}

// `own` is this process's handle of the file: its entry tells the type of file objects, and
// only handles of that type are duplicated, so that no other object (and no other process's
// pipe or console) is ever held by the scan.
void FromHandleTable(HANDLE own, const FileIdentity& wanted,
                     std::map<DWORD, std::wstring>& holders) {
  const std::vector<unsigned char> buffer = ReadHandleTable();
  if (buffer.size() < sizeof(HandleTable)) return;
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  const std::size_t room = (buffer.size() - offsetof(HandleTable, entries)) / sizeof(HandleEntry);
  const std::size_t count = std::min<std::size_t>(table->count, room);
  const DWORD self = ::GetCurrentProcessId();
  int fileType = -1;
  for (std::size_t i = 0; i < count && fileType < 0; ++i)
    if (table->entries[i].processId == self &&
        table->entries[i].handle == reinterpret_cast<ULONG_PTR>(own))
      fileType = table->entries[i].objectTypeIndex;
  if (fileType < 0) return;
  std::map<DWORD, HANDLE> processes;  // opened once each; null when it can't be
  for (std::size_t i = 0; i < count; ++i) {
    const HandleEntry& entry = table->entries[i];
    const auto processId = static_cast<DWORD>(entry.processId);
    if (entry.objectTypeIndex != fileType || holders.count(processId) != 0) continue;
    // This process's own handle of the file is the scan's, not a holder's.
    if (processId == self && entry.handle == reinterpret_cast<ULONG_PTR>(own)) continue;
    auto found = processes.find(processId);
    if (found == processes.end())
      found =
          processes.emplace(processId, ::OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId)).first;
    if (found->second == nullptr) continue;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(found->second, reinterpret_cast<HANDLE>(entry.handle),
                           ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
      continue;
    FileIdentity identity;
    if (::GetFileType(copy) == FILE_TYPE_DISK && IdentityOf(copy, identity) && identity == wanted)
      holders.emplace(processId, std::wstring());
    ::CloseHandle(copy);
  }
  for (const auto& process : processes)
    if (process.second != nullptr) ::CloseHandle(process.second);
}

// Names of the holders the Restart Manager did not name: their executables' file names.
void NameHolders(std::map<DWORD, std::wstring>& holders) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    const auto found = holders.find(entry.th32ProcessID);
    if (found != holders.end() && found->second.empty()) found->second = entry.szExeFile;
  }
  ::CloseHandle(snapshot);
}

}  // namespace

CQelFileHandleHelper::CQelFileHandleHelper() = default;
CQelFileHandleHelper::CQelFileHandleHelper(const CQelFileHandleHelper&) = default;
CQelFileHandleHelper& CQelFileHandleHelper::operator=(const CQelFileHandleHelper&) = default;
CQelFileHandleHelper::~CQelFileHandleHelper() = default;

bool CQelFileHandleHelper::GetFileLockingProcesses(const boost::filesystem::path& file,
                                                   std::list<QelFileHandleInfo>& holders) const {
  holders.clear();
  if (file.empty()) return false;
  // Opened for nothing but its identity, with every sharing mode, so that holders that refuse
  // others' reading or writing still let it open; links are followed.
  const HANDLE handle =
      ::CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FileIdentity wanted;
  if (!IdentityOf(handle, wanted)) {
    ::CloseHandle(handle);
    return false;
  }
  std::map<DWORD, std::wstring> found;
  FromRestartManager(file.c_str(), found);
  FromHandleTable(handle, wanted, found);
  ::CloseHandle(handle);
  NameHolders(found);
  for (const auto& holder : found) holders.push_back({holder.first, holder.second});
  return true;
}
