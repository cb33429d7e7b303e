// The variable that names the trace buffer a process attaches with, read as the system keeps
// it: bytes on POSIX, UTF-16 on Windows (as UTF-8 here, never through the ANSI code page, which
// would spell a name that is not ASCII as another one).
#pragma once

#include <string>

namespace korvil_attach::detail {

// The value of the environment variable `variable`; false when it is not set.
bool ReadEnvironment(const char* variable, std::string& value);

}  // namespace korvil_attach::detail
