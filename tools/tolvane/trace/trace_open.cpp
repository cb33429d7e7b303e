#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ios>

#include "common/input_file.h"
#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {

bool OpenTraceSource(TraceSource& source, const std::string& nameOrFile, std::string& error) {
  struct stat status {};
  const bool found = stat(nameOrFile.c_str(), &status) == 0;
  if (found && S_ISREG(status.st_mode)) {
    const int descriptor = OpenInputFile(nameOrFile, SIZE_MAX, error);
    if (descriptor < 0) return false;
    close(descriptor);
  } else if (found && nameOrFile.find('/') != std::string::npos) {
    error = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return false;
  }
  try {
    return source.Open(nameOrFile, error);
  } catch (const std::ios_base::failure& failure) {
    error = std::string("cannot read it: ") + failure.code().message();
  } catch (const std::exception& failure) {
    error = std::string("cannot read it: ") + failure.what();
  }
  return false;
}

}  // namespace tolvane_cli
