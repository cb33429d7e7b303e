// A trace buffer as bytes: a snapshot of a live shared buffer or the contents of a trace file,
// checked and decoded without trusting anything in it. Every offset, count and size is checked
// against the bytes given; a string without its NUL, an unknown message or a torn entry shows as
// such, never as a read outside the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvil/korvil_buffer_format.h"
#include "korvil_attach/korvil_layout.h"

namespace korvil_attach {

struct ImageEntry {
  std::uint64_t timeNs = 0;  // monotonic clock, by the entry's place between its segment's times
  std::uint32_t epoch = 0;
  std::uint64_t claim = 0;  // its segment's claim number
  std::uint32_t offset = 0;
  std::uint32_t pid = 0;
  std::string process;  // process name, or "pid N" for a process without a row
  unsigned instance = 0;
  unsigned thread = 0;      // the allocator's writer number
  std::uint16_t index = 0;  // message index (without the level some entries carry in it)
  unsigned level = 0;
  std::string levelName;
  std::string label;
  std::string file;
  unsigned line = 0;
  unsigned channel = 0;
  std::string text;
  bool valuePoint = false;            // its text was formatted from raw values:
  std::vector<std::uint32_t> values;  // the entry's argument slots
};

struct ImageLabel {
  std::string name;
  unsigned level = 0;
  unsigned channel = 0;
  bool channelLabel = false;  // one channel of a module with several
  bool preset = false;        // set ahead, no module has registered it yet
};

class TraceImage {
 public:
  // Checks `size` bytes at `data` (borrowed: they must outlive the image). False, with a
  // clear reason in `error`, for anything that is no trace buffer this program can read.
  bool Open(const std::uint8_t* data, std::size_t size, std::string& error);

  // Every entry, in write order (by epoch, claim and place); `nowNs` stands in for the end of
  // segments still open.
  std::vector<ImageEntry> Entries(std::uint64_t nowNs) const;
  // The same entries one at a time, decoded as they are handed over: memory for an index of
  // the entries, not for their texts.
  template <typename Visit>
  void ForEach(std::uint64_t nowNs, Visit&& visit) const {
    Walk(
        nowNs, [](void* context, const ImageEntry& e) { (*static_cast<Visit*>(context))(e); },
        &visit);
  }
  std::vector<ImageLabel> Labels() const;

  // The claims the segments hold now and the claims they replaced.
  struct Claim {
    std::uint64_t claim;
    std::uint64_t prevClaim;
    std::uint32_t prevCount;
  };
  std::vector<Claim> Claims() const;

  // Entries the ring overwrote or refused.
  std::uint64_t Overwritten() const;
  std::uint64_t Refused() const;
  // The process mask: 0 once every process has left.
  std::uint64_t ProcessMask() const;
  // Wall-clock nanoseconds of a monotonic time in this buffer.
  std::uint64_t WallOf(std::uint64_t monotonicNs) const;
  // "### Trace overflow: N item(s) lost", as the buffer's own predefined message says it.
  std::string OverflowText(std::uint64_t lost) const;

  const layout::Geometry& geometry() const { return geometry_; }
  const layout::Offsets& offsets() const { return offsets_; }

 private:
  void Walk(std::uint64_t nowNs, void (*visit)(void*, const ImageEntry&), void* context) const;
  std::string String(std::uint32_t offset) const;

  const std::uint8_t* data_ = nullptr;
  layout::Geometry geometry_;
  layout::Offsets offsets_;
  std::uint32_t labelCount_ = 0;
  std::uint32_t messageCount_ = 0;
};

// A consistent copy of a live buffer: the tables, then each segment's header and entries,
// a segment claimed again while it was copied left out. `copy` is reused between calls.
void Snapshot(const std::uint8_t* base, const layout::Offsets& offsets,
              const layout::Geometry& geometry, std::vector<std::uint8_t>& copy);

// Trace files: a file header (magic value, format version, byte order, counter rate, when it
// was saved), then a snapshot of the buffer.
inline constexpr const char (&kFileMagic)[8] = KORVIL_FILE_MAGIC;
constexpr std::uint32_t kFileVersion = KORVIL_FILE_VERSION;
using FileHeader = KorvilFileHeader;

// Writes a snapshot as a trace file; false with the reason in `error`.
bool SaveFile(const std::string& path, const std::vector<std::uint8_t>& snapshot,
              std::uint64_t counterRate, std::string& error);
// Checks a trace file's header against the size of the whole file; false, with the reason in
// `error`, when it is no trace file of this program's format or its size disagrees.
bool CheckFileHeader(const FileHeader& header, std::uint64_t fileBytes, std::string& error);
// Checks a trace file's header and answers where its snapshot lies in `bytes`, and the
// monotonic time it was saved at (the end of segments still open then).
bool FileImage(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::size_t& size,
               std::uint64_t& savedMonoNs, std::string& error);

}  // namespace korvil_attach
