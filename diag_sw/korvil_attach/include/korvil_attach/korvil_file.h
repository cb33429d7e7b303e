// A saved trace file, mapped rather than read into memory: its file header and the buffer's
// system header are checked against the file's size before the rest is mapped, so a file of any
// size (a sparse one of gigabytes included) costs only the pages a reader touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvil_attach {

class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Maps the trace file at `path`; false, with the reason in `error`, for anything that is no
  // regular file or whose headers do not describe a trace file of its size. The mapping stays
  // until the object goes; a file cut shorter by someone else while it is mapped is not
  // guarded against.
  bool Open(const std::string& path, std::string& error);

  // The snapshot behind the file header, for TraceImage::Open.
  const std::uint8_t* image() const { return image_; }
  std::size_t imageBytes() const { return imageBytes_; }
  // The monotonic time it was saved at: the end of segments still open then.
  std::uint64_t savedMonoNs() const { return savedMonoNs_; }

 private:
  void Close();

  void* map_ = nullptr;
  std::size_t mapBytes_ = 0;
  const std::uint8_t* image_ = nullptr;
  std::size_t imageBytes_ = 0;
  std::uint64_t savedMonoNs_ = 0;
};

}  // namespace korvil_attach
