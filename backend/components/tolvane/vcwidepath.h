// Wide text of ours (the controller's folder and file names) to path. Paths hold the file
// system's 8-bit names; the conversion is our own UTF-8 encoding rather than the path's
// locale-dependent one, so it never throws and never depends on the process's locale settings.
// Names the system hands over (module files, the working directory) are bytes already and go
// into paths as they are, never through wide text.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

#include "kernel/text_encoding.h"

namespace tolvane {

inline boost::filesystem::path WidePath(const std::wstring& text) {
  return boost::filesystem::path(kernel::WideToUtf8(text));
}

}  // namespace tolvane
