// Directory removal on Windows that never follows a reparse point: a junction or a symbolic link
// met anywhere is removed as the link it is (RemoveDirectoryW or DeleteFileW of the link itself)
// and its target is never entered. Each directory is held open while it is emptied, without
// delete sharing, so that nobody can rename it away and put a link in its place meanwhile; it is
// closed just before its own removal, where a swapped-in link would be removed as a link.
#include "halvek/QelDirHelper.h"

#include <windows.h>

#include <boost/filesystem/operations.hpp>
#include <string>
#include <utility>
#include <vector>

using boost::filesystem::path;

namespace {

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A directory opened as itself (a reparse point is opened, not followed) and kept from being
// renamed or removed by others; invalid when it is no plain directory.
class HeldDirectory {
 public:
  explicit HeldDirectory(const path& dir) {
    m_handle = ::CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE) {
      m_error = ::GetLastError();
      return;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(m_handle, &info)) {
      m_error = ::GetLastError();
      Close();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
               IsLink(info.dwFileAttributes)) {
      m_link = IsLink(info.dwFileAttributes);
      m_error = ERROR_DIRECTORY;
      Close();
    }
  }
  ~HeldDirectory() { Close(); }
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  bool link() const { return m_link; }
  DWORD error() const { return m_error; }
  void Close() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  bool m_link = false;
  DWORD m_error = 0;
};

struct Entry {
  std::wstring name;
  DWORD attributes;
};

bool ReadEntries(const path& dir, std::vector<Entry>& entries, DWORD& error) {
  entries.clear();
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileExW((dir / L"*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") entries.push_back({name, found.dwFileAttributes});
  } while (::FindNextFileW(search, &found));
  error = ::GetLastError();
  ::FindClose(search);
  return error == ERROR_NO_MORE_FILES;
}

class Remover {
 public:
  CQelFilesystemError error;

  // Empties the directory at `dir`, which the caller holds open.
  bool RemoveContents(const path& dir) {
    std::vector<Entry> entries;
    DWORD readError = 0;
    if (!ReadEntries(dir, entries, readError)) return Fail(dir, false, readError);
    for (const Entry& entry : entries)
      if (!RemoveEntry(dir / entry.name, entry.attributes)) return false;
    return true;
  }

  bool RemoveEntry(const path& at, DWORD attributes) {
    if (IsLink(attributes)) {
      // The link itself: a directory link with RemoveDirectoryW, a file link with DeleteFileW.
      const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                               ? ::RemoveDirectoryW(at.c_str())
                               : ::DeleteFileW(at.c_str());
      return removed || Gone() || Fail(at, true, ::GetLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      if (::DeleteFileW(at.c_str()) || Gone()) return true;
      DWORD number = ::GetLastError();
      // A read-only file is removed as on POSIX, where the folder's permission alone counts.
      if (number == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
          ::SetFileAttributesW(at.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        if (::DeleteFileW(at.c_str())) return true;
        number = ::GetLastError();
      }
      return Fail(at, false, number);
    }
    HeldDirectory held(at);
    if (!held.valid()) {
      if (held.error() == ERROR_FILE_NOT_FOUND || held.error() == ERROR_PATH_NOT_FOUND) return true;
      // Replaced by a link since it was listed: removed as a link.
      if (held.link()) return RemoveEntry(at, ::GetFileAttributesW(at.c_str()));
      return Fail(at, false, held.error());
    }
    if (!RemoveContents(at)) return false;
    held.Close();
    if (::RemoveDirectoryW(at.c_str()) || Gone()) return true;
    return Fail(at, IsLink(::GetFileAttributesW(at.c_str())), ::GetLastError());
  }

  bool Fail(const path& at, bool link, DWORD number) {
    error = CQelFilesystemError(at, link, static_cast<int>(number));
    return false;
  }

 private:
  static bool Gone() {
    const DWORD number = ::GetLastError();
    return number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND;
  }
};

path WithoutTrailingSeparators(const path& dir) {
  std::wstring text = dir.wstring();
  while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/') &&
         !(text.size() == 3 && text[1] == L':'))
    text.pop_back();
  return path(text);
}

}  // namespace

CQelDirHelper::CQelDirHelper(path dir, bool followLinks)
    : m_dir(std::move(dir)), m_followLinks(followLinks) {}

CQelDirHelper::CQelDirHelper(const CQelDirHelper&) = default;
CQelDirHelper& CQelDirHelper::operator=(const CQelDirHelper&) = default;
CQelDirHelper::~CQelDirHelper() = default;

bool CQelDirHelper::Exists() const {
  if (m_dir.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(m_dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!IsLink(attributes)) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!m_followLinks) return false;
  const HANDLE target = ::CreateFileW(m_dir.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool directory = ::GetFileInformationByHandle(target, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ::CloseHandle(target);
  return directory;
}

bool CQelDirHelper::Create(bool withParents) const {
  if (m_dir.empty()) return false;
  if (withParents) {
    boost::system::error_code ignored;
    boost::filesystem::create_directories(m_dir, ignored);
  } else {
    ::CreateDirectoryW(m_dir.c_str(), nullptr);
  }
  return Exists();
}

CQelResult<CQelFilesystemError> CQelDirHelper::Remove() const {
  Remover remover;
  const path dir = WithoutTrailingSeparators(m_dir);
  const path leaf = dir.filename();
  // A folder named relative to the current one has no parent in its path, and is removed as
  // any other; a root (with or without its drive) is refused.
  if (dir.empty() || leaf == L"." || leaf == L".." || dir == dir.root_path() ||
      dir == dir.root_name()) {
    remover.Fail(m_dir, false, ERROR_INVALID_PARAMETER);
    return {remover.error, false};
  }
  HeldDirectory held(dir);
  if (!held.valid()) {
    // A link at the directory's own path is not removed.
    remover.Fail(dir, held.link(), held.error());
    return {remover.error, false};
  }
  if (!remover.RemoveContents(dir)) return {remover.error, false};
  held.Close();
  if (::RemoveDirectoryW(dir.c_str())) return {CQelFilesystemError(), true};
  const DWORD number = ::GetLastError();
  if (number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND)
    return {CQelFilesystemError(), true};
  remover.Fail(dir, IsLink(::GetFileAttributesW(dir.c_str())), number);
  return {remover.error, false};
}

std::wstring CQelDirHelper::ToString() const { return m_dir.wstring(); }
