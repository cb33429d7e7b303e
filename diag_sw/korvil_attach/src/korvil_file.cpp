/*
 * Opens a saved trace read-only and exposes the buffer image behind its file header. Open checks
 * both headers against the file's size with plain reads, and only then maps the whole file and
 * fills the members, so a failed Open leaves no image. Close undoes the mapping and can be
 * repeated.
 */
#include "korvil_attach/korvil_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_layout.h"

namespace korvil_attach {

TraceFile::~TraceFile() { Close(); }

void TraceFile::Close() {
  if (map_ != nullptr) munmap(map_, mapBytes_);
  map_ = nullptr;
  mapBytes_ = 0;
  image_ = nullptr;
  imageBytes_ = 0;
}

bool TraceFile::Open(const std::string& path, std::string& error) {
  // Drops an earlier file first, so reopening leaks no mapping and pointers into the old image
  // become invalid even if this call fails.
  Close();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Callers build the reason before this runs, so close cannot disturb the errno in it.
  auto fail = [&](const std::string& why) {
    close(fd);
    error = why;
    return false;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail("cannot stat " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file");
  const auto fileBytes = static_cast<std::uint64_t>(st.st_size);
  // The headers first, read on their own: nothing of the rest is touched before they agree
  // with the file's size.
  FileHeader header{};
  layout::SystemHeader system{};
  if (fileBytes < sizeof header) return fail("too short for a trace file");
  if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
    return fail("cannot read " + path + ": " + std::strerror(errno));
  if (!CheckFileHeader(header, fileBytes, error)) return fail(error);
  const std::uint64_t imageBytes = fileBytes - sizeof header;
  // A shorter image skips the read and is refused below, before `system` is used.
  if (imageBytes >= sizeof system &&
      pread(fd, &system, sizeof system, sizeof header) != static_cast<ssize_t>(sizeof system))
    return fail("cannot read " + path + ": " + std::strerror(errno));
  // Check reads only the system header; the size it is given is the image's.
  layout::Geometry geometry;
  layout::Offsets offsets;
  if (imageBytes < sizeof system) return fail("too short for a trace buffer");
  if (!layout::Check(reinterpret_cast<const std::uint8_t*>(&system),
                     static_cast<std::size_t>(imageBytes), geometry, offsets, error, true))
    return fail(error);
  void* memory = mmap(nullptr, static_cast<std::size_t>(fileBytes), PROT_READ, MAP_PRIVATE, fd, 0);
  if (memory == MAP_FAILED) return fail("cannot map " + path + ": " + std::strerror(errno));
  // The mapping stays valid without the descriptor.
  close(fd);
  map_ = memory;
  mapBytes_ = static_cast<std::size_t>(fileBytes);
  // The image starts after the file header, but munmap needs the start and size of the whole
  // mapping, hence both pairs.
  image_ = static_cast<const std::uint8_t*>(memory) + sizeof header;
  imageBytes_ = static_cast<std::size_t>(imageBytes);
  savedMonoNs_ = header.savedMonoNs;
  return true;
}

}  // namespace korvil_attach
