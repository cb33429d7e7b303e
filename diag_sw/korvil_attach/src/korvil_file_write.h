// How a trace file is written, per system: made new beside its place, then renamed over it, so
// that a reader never sees half a file. Paths are the system's bytes on POSIX and UTF-8 on
// Windows, where they are opened as the wide paths they stand for.
#pragma once

#include <cstdio>
#include <string>

namespace korvil_attach::detail {

// A new file at `path`, open for writing (never one that is there); nullptr with errno set.
std::FILE* CreateNewFile(const std::string& path);

// Renames `from` to `to`, replacing a file there; false with errno set.
bool RenameOver(const std::string& from, const std::string& to);

// Removes the file at `path`, if it can.
void RemoveFile(const std::string& path);

}  // namespace korvil_attach::detail
