// Reading a whole small file, as the configuration readers do: only a regular file is read (a
// folder, a FIFO or a device in its place is refused without waiting on it), and only while it
// holds at most `maxBytes` bytes, also when it grows during the read.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/native_name.h"

namespace kernel {

// The file's bytes into `bytes` (appended); false when it can't be opened, is no regular file or
// is larger than `maxBytes`.
bool ReadRegularFile(const NativeName& file, std::uint64_t maxBytes, std::string& bytes);

}  // namespace kernel
