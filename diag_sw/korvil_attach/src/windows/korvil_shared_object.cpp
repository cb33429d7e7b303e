// A trace buffer's object on Windows: a named file mapping on the paging file, in the session's
// namespace, made with a security descriptor that gives only the current user access (and names
// that user as its owner). Its creator's lock is the named mutex "NAME/making", made owned before
// the mapping and given back once the buffer is ready: a creator that ends before leaves it
// abandoned (or gone with its last handle). No buffer name holds a '/', so no buffer takes the
// mutex's name. A named object lives while a handle to it is open: a mapping keeps its handle as
// long as its view, and there is no name to remove.
#include "korvil_shared_object.h"

#include <windows.h>

#include <cstring>

#include "kernel/text_encoding.h"
#include "korvil_owner.h"

namespace korvil_attach {
namespace {

// Room for a buffer's name: as on POSIX, and with its mutexes' suffixes within MAX_PATH.
constexpr std::size_t kNameBytes = 255;
constexpr std::size_t kNameUnits = MAX_PATH - 8;

}  // namespace

std::string SharedObjectName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kNameBytes) return {};
  // A slash is refused as on POSIX; a backslash would pick a namespace ("Global\...").
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return {};
  if (kernel::Utf8InvalidAt(name) != std::string::npos) return {};  // not UTF-8
  if (kernel::Utf8ToWide(name).size() > kNameUnits) return {};
  return name;
}

namespace detail {
namespace {

constexpr DWORD kCreatorWaitMs = 2000;  // for another creator of the same name to finish

HANDLE AsHandle(std::intptr_t value) {
  return value == -1 ? nullptr : reinterpret_cast<HANDLE>(value);
}
std::intptr_t AsValue(HANDLE handle) {
  return handle == nullptr ? -1 : reinterpret_cast<std::intptr_t>(handle);
}

std::wstring WideName(const std::string& name) { return kernel::Utf8ToWide(name); }
std::wstring MakingName(const std::string& name) { return WideName(name) + L"/making"; }

void GiveBack(HANDLE mutex) {
  if (mutex == nullptr) return;
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

// SectionBasicInformation of NtQuerySection (ntdll), which has no header of the SDK.
struct SectionBasicInformation {
  PVOID base;
  ULONG attributes;
  LARGE_INTEGER size;
};
using QuerySection = LONG(NTAPI*)(HANDLE, int, PVOID, SIZE_T, PSIZE_T);

// The object directory calls of ntdll, which have no header of the SDK.
struct CountedText {
  USHORT length;  // in bytes
  USHORT capacity;
  PWSTR text;
};
struct ObjectAttributes {
  ULONG length;
  HANDLE root;
  CountedText* name;
  ULONG attributes;
  PVOID securityDescriptor;
  PVOID securityQuality;
};
struct DirectoryEntry {
  CountedText name;
  CountedText type;
};
using OpenDirectory = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, ObjectAttributes*);
using QueryDirectory = LONG(NTAPI*)(HANDLE, PVOID, ULONG, BOOLEAN, BOOLEAN, PULONG, PULONG);
constexpr ACCESS_MASK kDirectoryQuery = 0x0001;

// The names of the sections in the object directory `path`; false when it can't be opened.
bool SectionsIn(const std::wstring& path, std::vector<std::string>& names) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  const auto open = reinterpret_cast<OpenDirectory>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtOpenDirectoryObject")));
  const auto query = reinterpret_cast<QueryDirectory>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryDirectoryObject")));
  if (open == nullptr || query == nullptr) return false;
  std::wstring text = path;
  CountedText name{static_cast<USHORT>(text.size() * sizeof(wchar_t)),
                   static_cast<USHORT>(text.size() * sizeof(wchar_t)), &text[0]};
  ObjectAttributes attributes{sizeof(ObjectAttributes), nullptr, &name, 0, nullptr, nullptr};
  HANDLE directory = nullptr;
  if (open(&directory, kDirectoryQuery, &attributes) < 0) return false;
  alignas(8) unsigned char entry[4096];
  ULONG context = 0;
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    ULONG returned = 0;
    if (query(directory, entry, sizeof entry, TRUE, restart, &context, &returned) != 0) break;
    const auto* found = reinterpret_cast<const DirectoryEntry*>(entry);
    const std::wstring type(found->type.text, found->type.length / sizeof(wchar_t));
    if (type == L"Section")
      names.push_back(
          kernel::WideToUtf8(std::wstring(found->name.text, found->name.length / sizeof(wchar_t))));
  }
  ::CloseHandle(directory);
  return true;
}

}  // namespace

std::vector<std::string> ObjectNames() {
  std::vector<std::string> names;
  DWORD session = 0;
  if (::ProcessIdToSessionId(::GetCurrentProcessId(), &session) &&
      SectionsIn(L"\\Sessions\\" + std::to_wstring(session) + L"\\BaseNamedObjects", names))
    return names;
  SectionsIn(L"\\BaseNamedObjects", names);
  return names;
}

std::string SystemErrorText() { return LastErrorText(); }

namespace {

// True when every page of the view is committed. A section made with SEC_RESERVE (by another
// program of this user, under the buffer's name) has pages that fault when they are touched.
bool Committed(const void* view, std::size_t bytes) {
  const auto* at = static_cast<const unsigned char*>(view);
  const unsigned char* end = at + bytes;
  while (at < end) {
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQuery(at, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
        region.RegionSize == 0)
      return false;
    at = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize;
  }
  return true;
}

// A view of the first `bytes` of the mapping, or null when it can't be had or holds pages that
// are only reserved.
void* CommittedView(HANDLE mapping, DWORD access, std::size_t bytes) {
  void* view = ::MapViewOfFile(mapping, access, 0, 0, bytes);
  if (view == nullptr || Committed(view, bytes)) return view;
  ::UnmapViewOfFile(view);
  ::SetLastError(ERROR_INVALID_ADDRESS);
  return nullptr;
}

}  // namespace

Made CreateObject(const std::string& name, std::uint64_t bytes, Mapping& m) {
  OwnerOnly only;
  if (only.attributes() == nullptr) return Made::kFailed;
  // The creator's lock first: whoever finds the mapping unfinished can tell a creator at work
  // from one that is gone. Another creator of the same name may hold it for a moment.
  bool existed = false;
  std::string error;
  HANDLE making = OpenOwnMutex(MakingName(name), true, existed, error);
  if (making == nullptr) return Made::kFailed;
  if (existed) {
    const DWORD waited = ::WaitForSingleObject(making, kCreatorWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      ::CloseHandle(making);
      // Its creator is at work: joined, and waited for there. A lock held this long with no
      // buffer beside it is no creator's (a process of this user took the name): refused.
      HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, WideName(name).c_str());
      if (mapping == nullptr && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        ::SetLastError(ERROR_BUSY);
        return Made::kFailed;
      }
      if (mapping != nullptr) ::CloseHandle(mapping);
      return Made::kExists;
    }
  }
  HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, only.attributes(), PAGE_READWRITE,
                                        static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes),
                                        WideName(name).c_str());
  if (mapping == nullptr) {
    const DWORD saved = ::GetLastError();
    GiveBack(making);
    ::SetLastError(saved);
    return Made::kFailed;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mapping);
    GiveBack(making);
    return Made::kExists;
  }
  m.object = AsValue(mapping);
  m.makingLock = AsValue(making);
  return Made::kCreated;
}

Opened OpenObject(const std::string& name, bool readOnly, Mapping& m) {
  const DWORD access =
      (readOnly ? FILE_MAP_READ : FILE_MAP_READ | FILE_MAP_WRITE) | SECTION_QUERY | READ_CONTROL;
  HANDLE mapping = ::OpenFileMappingW(access, FALSE, WideName(name).c_str());
  if (mapping == nullptr)
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Opened::kMissing : Opened::kFailed;
  m.object = AsValue(mapping);
  return Opened::kOpened;
}

Owner OwnerOf(const Mapping& m) {
  switch (OwnershipOf(AsHandle(m.object))) {
    case Ownership::kThisUser:
      return Owner::kThisUser;
    case Ownership::kOther:
      return Owner::kOther;
    case Ownership::kUnknown:
      break;
  }
  return Owner::kUnknown;
}

bool ObjectSize(const Mapping& m, std::uint64_t& bytes) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query = reinterpret_cast<QuerySection>(reinterpret_cast<void*>(
      ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQuerySection") : nullptr));
  SectionBasicInformation information{};
  if (query != nullptr &&
      query(AsHandle(m.object), 0, &information, sizeof information, nullptr) >= 0 &&
      information.size.QuadPart >= 0) {
    bytes = static_cast<std::uint64_t>(information.size.QuadPart);
    return true;
  }
  // Without the query: the size of a view of all of it, in whole pages.
  void* view = ::MapViewOfFile(AsHandle(m.object), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return false;
  MEMORY_BASIC_INFORMATION region{};
  const bool known = ::VirtualQuery(view, &region, sizeof region) != 0;
  ::UnmapViewOfFile(view);
  if (known) bytes = region.RegionSize;
  return known;
}

void* MapObject(const Mapping& m, std::size_t bytes, bool readOnly, bool populate) {
  void* view = CommittedView(AsHandle(m.object),
                             readOnly ? FILE_MAP_READ : FILE_MAP_READ | FILE_MAP_WRITE, bytes);
  if (view == nullptr || !populate) return view;
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize != 0 ? system.dwPageSize : 4096;
  auto* bytesAt = static_cast<volatile unsigned char*>(view);
  for (std::size_t at = 0; at < bytes; at += page) bytesAt[at] = bytesAt[at];
  return view;
}

void UnmapObject(void* view, std::size_t) {
  if (view != nullptr) ::UnmapViewOfFile(view);
}

bool WriteObject(const Mapping& m, const void* from, std::size_t bytes) {
  void* view = CommittedView(AsHandle(m.object), FILE_MAP_WRITE, bytes);
  if (view == nullptr) return false;
  std::memcpy(view, from, bytes);
  ::UnmapViewOfFile(view);
  return true;
}

bool ReadObject(const Mapping& m, void* into, std::size_t bytes) {
  void* view = CommittedView(AsHandle(m.object), FILE_MAP_READ, bytes);
  if (view == nullptr) return false;
  std::memcpy(into, view, bytes);
  ::UnmapViewOfFile(view);
  return true;
}

bool BeingMade(const Mapping& m) {
  HANDLE making = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, MakingName(m.name).c_str());
  if (making == nullptr) return false;  // gone with its creator, or never made
  const DWORD waited = ::WaitForSingleObject(making, 0);
  const bool held = waited == WAIT_TIMEOUT;
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ::ReleaseMutex(making);
  ::CloseHandle(making);
  return held;
}

bool CreatorGone(const Mapping& m) { return !BeingMade(m); }

void EndMaking(Mapping& m) {
  GiveBack(AsHandle(m.makingLock));
  m.makingLock = -1;
}

void HoldWhileMapped(Mapping&) {}

void CloseObject(Mapping& m) {
  EndMaking(m);
  if (HANDLE mapping = AsHandle(m.object)) ::CloseHandle(mapping);
  m.object = -1;
}

bool RemoveObject(const std::string&) { return true; }

}  // namespace detail
}  // namespace korvil_attach
