// Wide text to the 8-bit text that a formatted trace point prints.
#pragma once

#include <string>

#include "halvek/QelStringConverter.h"

namespace tolvane {

// Through the utility library's converter, which the trace texts are written with.
inline std::string Narrow(const std::wstring& text) {
  return CQelStringConverter::ConvertStdWStringToStdString(text);
}

}  // namespace tolvane
