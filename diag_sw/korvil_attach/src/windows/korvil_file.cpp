// A saved trace file on Windows: read through a read-only view of a file mapping of its wide
// path (the path is UTF-8), its headers read and checked against its size first, as on POSIX.
// A 32-bit process can map a file only as large as its address room: a larger one is refused.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kernel/text_encoding.h"
#include "korvil_attach/korvil_file.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_layout.h"
#include "windows/korvil_system_error.h"

namespace korvil_attach {
namespace {

std::string Reason() { return std::strerror(detail::ErrnoOf(GetLastError())); }

bool ReadAt(HANDLE file, std::uint64_t at, void* into, DWORD bytes) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD got = 0;
  return ReadFile(file, into, bytes, &got, &where) && got == bytes;
}

}  // namespace

TraceFile::~TraceFile() { Close(); }

void TraceFile::Close() {
  if (map_ != nullptr) UnmapViewOfFile(map_);
  map_ = nullptr;
  mapBytes_ = 0;
  image_ = nullptr;
  imageBytes_ = 0;
}

bool TraceFile::Open(const std::string& path, std::string& error) {
  Close();
  const HANDLE file = CreateFileW(kernel::Utf8ToWide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot open " + path + ": " + Reason();
    return false;
  }
  auto fail = [&](const std::string& why) {
    CloseHandle(file);
    error = why;
    return false;
  };
  if (GetFileType(file) != FILE_TYPE_DISK) return fail(path + " is not a regular file");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return fail("cannot stat " + path + ": " + Reason());
  const auto fileBytes = static_cast<std::uint64_t>(size.QuadPart);
  // The headers first, read on their own: nothing of the rest is touched before they agree
  // with the file's size.
  FileHeader header{};
  layout::SystemHeader system{};
  if (fileBytes < sizeof header) return fail("too short for a trace file");
  if (!ReadAt(file, 0, &header, sizeof header))
    return fail("cannot read " + path + ": " + Reason());
  if (!CheckFileHeader(header, fileBytes, error)) return fail(error);
  const std::uint64_t imageBytes = fileBytes - sizeof header;
  if (imageBytes < sizeof system) return fail("too short for a trace buffer");
  if (!ReadAt(file, sizeof header, &system, sizeof system))
    return fail("cannot read " + path + ": " + Reason());
  if (fileBytes > SIZE_MAX) return fail(path + " is larger than this process can map");
  // Check reads only the system header; the size it is given is the image's.
  layout::Geometry geometry;
  layout::Offsets offsets;
  if (!layout::Check(reinterpret_cast<const std::uint8_t*>(&system),
                     static_cast<std::size_t>(imageBytes), geometry, offsets, error, true))
    return fail(error);
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return fail("cannot map " + path + ": " + Reason());
  void* memory = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(fileBytes));
  const std::string mapReason = memory == nullptr ? Reason() : std::string();
  // The view keeps the mapping and the file for as long as it is there.
  CloseHandle(mapping);
  if (memory == nullptr) return fail("cannot map " + path + ": " + mapReason);
  CloseHandle(file);
  map_ = memory;
  mapBytes_ = static_cast<std::size_t>(fileBytes);
  image_ = static_cast<const std::uint8_t*>(memory) + sizeof header;
  imageBytes_ = static_cast<std::size_t>(imageBytes);
  savedMonoNs_ = header.savedMonoNs;
  return true;
}

}  // namespace korvil_attach
