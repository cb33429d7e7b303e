// The one decoder of trace entries, for the in-process reader and the image decoder alike: an
// entry's bytes and the tables it names become a decoded entry. Nothing it is given is trusted:
// every index, offset and size is checked against the tables' counts and the bytes there are, so
// a hostile file or a torn copy gives texts that say so, never a read outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_records.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::detail {

// The tables entries are decoded with: a buffer's, or a file's, as counted when the caller took
// its snapshot. Entries below the counts no longer change.
struct EntryTables {
  const std::uint8_t* messages = nullptr;  // KorvilMessageEntry records
  std::uint32_t messageCount = 0;
  const std::uint8_t* labels = nullptr;  // KorvilLabel records
  std::uint32_t labelCount = 0;
  const char* strings = nullptr;
  std::uint32_t stringBytes = 0;
  // In the process that registered the points: its point records by message index - 1 (null
  // where none is listed), which say how many of an entry's argument slots are the point's.
  // A buffer seen from outside has none, and the entry's size says it.
  KorvilTracePoint* const* points = nullptr;
  std::uint32_t pointCount = 0;
};

// The tables of the buffer or file at `data` whose sections lie at `offsets`, with the counts
// its trace header held when the caller took its snapshot.
EntryTables TablesOf(const std::uint8_t* data, const layout::Geometry& geometry,
                     const layout::Offsets& offsets, std::uint32_t labelCount,
                     std::uint32_t messageCount);

// The string at `offset` of the string area: empty for KORVIL_STRING_NONE (the area was full),
// "?" for an offset outside it, "(text without its end)" for one without its NUL.
std::string TableString(const EntryTables& tables, std::uint32_t offset);

// The message entry of a 1-based index, false when the index is not below the count.
bool MessageAt(const EntryTables& tables, unsigned index, KorvilMessageEntry& message);

// Decodes the `size` bytes of an entry at `entry` (size at least KORVIL_ENTRY_HEADER_SIZE) into
// `out`'s index, level, label, file, line, channel, thread, epoch, text and values.
void DecodeEntry(const EntryTables& tables, const std::uint8_t* entry, std::uint32_t size,
                 ImageEntry& out);

// Where an entry lies among the copies a reader holds, and the order it was written in.
struct LocatedEntry {
  std::uint32_t epoch;
  std::uint64_t claim;  // its segment's claim number
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t segment;     // which segment (the caller's numbering)
  std::size_t at;            // where it lies in the caller's bytes
  std::uint64_t timeNs = 0;  // its time, where the caller tells it
};

// Adds the written entries among the first `fill` bytes of a segment's entries at `data` that
// belong to epoch `minEpoch` or later (index 0: handed out but never written, or written before
// the point was registered), but for time marks: each with the time of the last mark before it,
// or `claimNs`, its segment's claim time. `at` is where `data` lies in the caller's bytes.
void LocateEntries(const std::uint8_t* data, std::uint32_t fill, std::uint64_t claim,
                   std::uint64_t claimNs, std::uint32_t segment, std::size_t at,
                   std::uint32_t minEpoch, std::vector<LocatedEntry>& found);

// Puts entries into write order: by epoch, then claim, then place.
void SortByWriteOrder(std::vector<LocatedEntry>& found);

// An entry as one line: "INF tolvane vcshmcreator.cpp:123 text".
std::string EntryLine(const std::string& levelName, const std::string& label,
                      const std::string& file, unsigned line, const std::string& text);

}  // namespace korvil_attach::detail
