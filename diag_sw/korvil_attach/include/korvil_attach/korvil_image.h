// A trace buffer as bytes: a snapshot of a live shared buffer or the contents of a trace file,
// checked and decoded without trusting anything in it. Every offset, count and size is checked
// against the bytes given; a string without its NUL, an unknown message or a torn entry shows as
// such, never as a read outside the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvil/korvil_buffer_format.h"
#include "korvil_attach/korvil_layout.h"

namespace korvil_attach {

struct ImageEntry {
  // Monotonic clock: its writer's last time mark before it (or its segment's claim); in a buffer
  // of the layout before marks, by its place between its segment's claim and close times.
  std::uint64_t timeNs = 0;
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
  // A live buffer mapped at `base`, with the geometry and offsets its mapping was checked with.
  // The tables are copied now, as counted now, the segments' headers read now, and the oldest
  // segments (those writers claim again first) copied now up to 8 MiB; every other segment's
  // entries are copied when a walk reaches it, and one claimed again since it was read here is
  // left out of the walk, as a torn copy would be. So a ring up to 8 MiB is read as a copy of
  // one moment, and a larger one costs 8 MiB and a segment at a time (more only while writers'
  // epochs interleave), not the ring.
  bool OpenLive(const std::uint8_t* base, const layout::Offsets& offsets,
                const layout::Geometry& geometry, std::string& error);
  // The bytes given to Open are a read-only mapping (a trace file): a walk gives the pages of
  // each segment back once it has read them, so a walk of any length holds a few segments'
  // pages, not the file's. Pages of a live buffer are always given back.
  void GiveBackWalkedPages() { giveBack_ = true; }

  // Every entry, in write order (by epoch, claim and place); `nowNs` stands in for the end of
  // segments still open in a buffer of the layout before time marks, and is not read otherwise.
  // Each segment's entries are in that order already: a walk merges the segments, it does not sort
  // the entries.
  std::vector<ImageEntry> Entries(std::uint64_t nowNs) const;
  // The same entries one at a time, decoded as they are handed over into one entry whose
  // strings keep their room: memory for a cursor per segment, not for the entries.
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
  bool OpenTables(const std::uint8_t* tables, std::size_t size, std::string& error);
  bool CopyLiveTables(const std::uint8_t* base, const layout::Offsets& offsets,
                      const layout::Geometry& geometry, std::string& error);
  const std::uint8_t* CopySegment(std::uint32_t segment, std::uint32_t fill,
                                  std::uint8_t* copy) const;
  void GiveBack(const std::uint8_t* from, std::size_t bytes) const;

  const std::uint8_t* data_ = nullptr;      // the tables: Open's bytes, or tablesCopy_
  const std::uint8_t* segments_ = nullptr;  // the first segment: in Open's bytes, or live
  bool live_ = false;
  bool giveBack_ = false;
  bool positionalTimes_ = false;          // the layout before time marks
  std::vector<std::uint8_t> tablesCopy_;  // of a live buffer: everything before its segments
  // A segment's header: of a live buffer as read at the open, of bytes given to Open where it lies.
  layout::SegmentHeader Head(std::uint32_t segment) const;
  std::vector<layout::SegmentHeader> heads_;  // of a live buffer: the headers read at the open
  // Of a live buffer: the oldest segments, copied at the open up to kEarlyCopyBytes, and where
  // each segment's copy lies in it (kNotCopied: copied when a walk reaches it).
  static constexpr std::size_t kEarlyCopyBytes = std::size_t{8} << 20;
  static constexpr std::size_t kNotCopied = ~std::size_t{0};
  // How many segments a pass over a live ring reads before it gives their pages back.
  static constexpr std::uint32_t kGiveBackEvery = 32;
  std::unique_ptr<std::uint8_t[]> early_;
  std::size_t earlyBytes_ = 0;
  std::vector<std::size_t> earlyAt_;
  layout::Geometry geometry_;
  layout::Offsets offsets_;
  std::uint32_t labelCount_ = 0;
  std::uint32_t messageCount_ = 0;
};

// Gives back this process's pages of a mapping around `bytes` at `from`: whole pages, and as
// far again on either side as the kernel maps around a page that is read, within [lowest,
// highest). Only for pages this process never wrote privately (a read-only file mapping, a
// shared buffer): a later read finds the same bytes again.
void GivePagesBack(const std::uint8_t* from, std::size_t bytes, const std::uint8_t* lowest,
                   const std::uint8_t* highest);

// A consistent copy of a live buffer: each segment's header and entries, then the tables, a
// segment claimed again while it was copied left out. `copy` is reused between calls.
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
// Writes a live buffer mapped at `base` as a trace file, copied a segment at a time as Snapshot
// copies it: memory for one segment, not for the ring.
bool SaveLiveFile(const std::string& path, const std::uint8_t* base, const layout::Offsets& offsets,
                  const layout::Geometry& geometry, std::uint64_t counterRate, std::string& error);
// Checks a trace file's header against the size of the whole file; false, with the reason in
// `error`, when it is no trace file of this program's format or its size disagrees.
bool CheckFileHeader(const FileHeader& header, std::uint64_t fileBytes, std::string& error);
// Checks a trace file's header and answers where its snapshot lies in `bytes`, and the
// monotonic time it was saved at (the end of segments still open then).
bool FileImage(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::size_t& size,
               std::uint64_t& savedMonoNs, std::string& error);

}  // namespace korvil_attach
