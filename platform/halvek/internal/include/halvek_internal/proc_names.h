// Processes by their program's name, from /proc: internal to halvek and the tools built with it.
#pragma once

#include <string>
#include <vector>

namespace halvek::detail {

// The ids, ascending, of the running processes whose executable's base name is `name` (the exe
// link's target as the kernel keeps it, never looked up on its file system). A process whose exe
// link this process may not read (another user's) is judged by the base name of its argv[0]
// instead. Zombies, kernel threads and processes that end meanwhile are left out. False when
// /proc can't be read.
bool ProcessIdsNamed(const std::string& name, std::vector<unsigned long>& ids);

}  // namespace halvek::detail
