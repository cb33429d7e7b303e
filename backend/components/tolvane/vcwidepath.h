// Wide text to path. Paths hold the file system's 8-bit names; the conversion is our own UTF-8
// encoding rather than the path's locale-dependent one, so it never throws and never depends on
// the process's locale settings.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

#include "kernel/text_encoding.h"

namespace tolvane {

inline boost::filesystem::path WidePath(const std::wstring& text) {
  return boost::filesystem::path(kernel::WideToUtf8(text));
}

}  // namespace tolvane
