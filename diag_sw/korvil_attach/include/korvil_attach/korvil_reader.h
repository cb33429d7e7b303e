// The reader: turns the entries of the attached buffer back into records and lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_image.h"

namespace korvil_attach {

struct Record {
  std::uint16_t index = 0;  // message index of the entry
  unsigned level = 0;       // 0..9, or above for a predefined message without one
  std::string levelName;    // "INF", or "?"
  std::string label;        // the module's label ("tolvane"), empty for predefined messages
  std::string file;         // the source file's base name
  unsigned line = 0;
  unsigned channel = 0;
  unsigned thread = 0;  // the allocator's writer number
  std::string text;     // formatted, or as stored for a text point
  std::uint32_t epoch = 0;
  std::uint64_t timeNs = 0;       // monotonic clock: its writer's last time mark before it
  std::vector<std::uint8_t> raw;  // the entry as stored, header included
};

// Every entry written since the mark, in order.
std::vector<Record> ReadSince(Mark mark);

// The entries that this process wrote since the mark, in order: in a shared buffer, what the
// other processes wrote meanwhile is left out.
std::vector<Record> ReadOwnSince(Mark mark);

// The entries of the capture area, in the order they were captured.
std::vector<Record> ReadCapture();

// One record as a line: "INF tolvane vcshmcreator.cpp:123 text". An entry of a trace image
// gives the same line as the record of the same entry.
std::string FormatLine(const Record& record);
std::string FormatLine(const ImageEntry& entry);
std::vector<std::string> LinesSince(Mark mark);

// Saves the buffer this process is attached with as a trace file at `path` (written beside it,
// then renamed over it), as `trace save` saves a shared buffer: so a process with a buffer of its
// own keeps its trace too. False, with the reason in `error`, when the process is not attached,
// its ring has grown past its first block (a trace file holds one block of segments), or the
// file can't be written.
bool SaveAttached(const std::string& path, std::string& error);

}  // namespace korvil_attach
