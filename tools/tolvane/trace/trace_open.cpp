/*
 * Opens a name as a trace file or a shared buffer, and reports each failure handled here as false
 * with a reason in `error`. The kind of path decides which checks run before TraceSource::Open
 * gets the name.
 */
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ios>

#include "common/file_system.h"
#include "common/input_file.h"
#include "korvil_attach/korvil_shared.h"
#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {

bool OnlyAFile(const std::string& nameOrFile) {
  return LooksLikePath(nameOrFile) && korvil_attach::SharedObjectName(nameOrFile).empty();
}

bool OpenTraceSource(TraceSource& source, const std::string& nameOrFile, std::string& error) {
  const PathKind kind = KindOf(nameOrFile);
  // A path to nothing is tried as the file it names, for the system's reason it isn't there.
  if (kind == PathKind::kRegular || (kind == PathKind::kMissing && OnlyAFile(nameOrFile))) {
    // Opened only to learn whether it can be, with the reason in `error`; the descriptor is closed
    // unread.
    const int descriptor = OpenInputFile(nameOrFile, SIZE_MAX, error);
    if (descriptor < 0) return false;
    // A name that does not look like a path goes on to Open even if a directory bears it.
    CloseInputFile(descriptor);
  } else if (kind != PathKind::kMissing && LooksLikePath(nameOrFile)) {
    error = kind == PathKind::kDirectory ? std::strerror(EISDIR) : "not a regular file";
    return false;
  }
  try {
    // The ios_base::failure handler must come before the one for its base class std::exception, or
    // it would never run.
    return source.Open(nameOrFile, error);
  } catch (const std::ios_base::failure& failure) {
    error = std::string("cannot read it: ") + failure.code().message();
  } catch (const std::exception& failure) {
    error = std::string("cannot read it: ") + failure.what();
  }
  return false;
}

}  // namespace tolvane_cli
