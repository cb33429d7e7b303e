#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ios>

#include "common/file_system.h"
#include "common/input_file.h"
#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {

bool OpenTraceSource(TraceSource& source, const std::string& nameOrFile, std::string& error) {
  const PathKind kind = KindOf(nameOrFile);
  if (kind == PathKind::kRegular) {
    const int descriptor = OpenInputFile(nameOrFile, SIZE_MAX, error);
    if (descriptor < 0) return false;
    CloseInputFile(descriptor);
  } else if (kind != PathKind::kMissing && LooksLikePath(nameOrFile)) {
    error = kind == PathKind::kDirectory ? std::strerror(EISDIR) : "not a regular file";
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
