// The file system on Windows: every path from the command line is UTF-8 (the program's entry
// converts its UTF-16 command line) and is opened as the wide path it stands for.
#include "common/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "kernel/text_encoding.h"

namespace tolvane_cli {

PathKind KindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(kernel::Utf8ToWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kDirectory;
  // Devices (NUL, CON) answer with attributes too: only a disk file is a regular one.
  const HANDLE file = CreateFileW(kernel::Utf8ToWide(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return PathKind::kOther;
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  return type == FILE_TYPE_DISK ? PathKind::kRegular : PathKind::kOther;
}

boost::filesystem::path PathOf(const std::string& path) {
  return boost::filesystem::path(kernel::Utf8ToWide(path));
}

std::string TextOf(const boost::filesystem::path& path) {
  return kernel::WideToUtf8(path.wstring());
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  const std::wstring name = kernel::Utf8ToWide(path);
  if (std::strcmp(mode, "wbx") == 0) {
    // The C library's fopen knows no "x": a new file is made as _O_EXCL makes it.
    const int descriptor =
        _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) return nullptr;
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) _close(descriptor);
    return file;
  }
  return _wfopen(name.c_str(), kernel::Utf8ToWide(mode).c_str());
}

std::FILE* AppendToOwnFile(const std::string& path) {
  const std::wstring name = kernel::Utf8ToWide(path);
  // Not made again when it is gone; a link (a reparse point) in its place is not followed.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    errno = ELOOP;
    return nullptr;
  }
  const int descriptor = _wopen(name.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "ab");
  if (file == nullptr) _close(descriptor);
  return file;
}

namespace {

// The volume and index that tell a file apart from every other, through a handle that asks for
// no access (so a file that another process holds open is looked at too).
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE file = CreateFileW(kernel::Utf8ToWide(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return FileIdentity(a, first) && FileIdentity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool IsFolderSeparator(char c) { return c == '/' || c == '\\'; }

bool LooksLikePath(const std::string& name) {
  return name.find_first_of("/\\:") != std::string::npos;
}

bool MakeFolder(const std::string& dir) { return _wmkdir(kernel::Utf8ToWide(dir).c_str()) == 0; }

bool IsEmptyFolder(const std::string& dir, std::string& error) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(kernel::Utf8ToWide(dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    error = dir + " is no folder that can be read";
    return false;
  }
  bool empty = true;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (empty && FindNextFileW(search, &found));
  FindClose(search);
  if (!empty) error = dir + " is not empty";
  return empty;
}

}  // namespace tolvane_cli
