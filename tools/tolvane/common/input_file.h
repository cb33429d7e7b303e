// The files the commands read: a regular file of bounded size, opened without waiting on a FIFO
// in its place. Whatever else stands where a file belongs (a folder, a FIFO, a device, a file
// that can't be read) is refused with the reason, for the command to report.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane_cli {

// What the commands read whole (command documents, XML configurations): a bound, so that
// something endless in their place fails instead of exhausting memory.
constexpr std::size_t kMaxDocumentBytes = 16u << 20;

// An open descriptor of `file` when it is a regular file of at most `maxBytes` (checked again
// while reading); otherwise -1 and the reason ("Is a directory", "not a regular file", ...).
int OpenInputFile(const std::string& file, std::size_t maxBytes, std::string& problem);

// Closes what OpenInputFile opened.
void CloseInputFile(int descriptor);

// Every byte of `descriptor` up to `maxBytes`; false with the reason on a read error or when
// there is more. Waits for a descriptor that has nothing yet (standard input from a pipe).
bool ReadAllBounded(int descriptor, std::size_t maxBytes, std::string& bytes, std::string& problem);

// Whether `file` is a regular file of at most `maxBytes` that reads through to its end, for a
// command whose library call reads it by its path and can't say why it could not.
bool ReadableInput(const std::string& file, std::size_t maxBytes, std::string& problem);

// ": No such file or directory" when `path` can't be looked at, else "" (the caller's own
// failure then has no reason the system knows).
std::string ReasonOf(const std::string& path);

// "16 MiB": a bound as the messages give it.
std::string BoundText(std::size_t maxBytes);

}  // namespace tolvane_cli
