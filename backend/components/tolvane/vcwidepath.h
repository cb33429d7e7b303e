// Wide text of ours (the controller's folder and file names) to path. Paths hold the file
// system's names (8-bit on POSIX, UTF-16 on Windows); the conversion is the kernel layer's own
// (UTF-8 on POSIX) rather than the path's locale-dependent one, so it never throws and never
// depends on the process's locale settings.
// Names the system hands over (module files, the working directory) are bytes already and go
// into paths as they are, never through wide text.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

#include "kernel/native_name.h"

namespace tolvane {

inline boost::filesystem::path WidePath(const std::wstring& text) {
  return boost::filesystem::path(kernel::NativeNameOfText(text));
}

}  // namespace tolvane
