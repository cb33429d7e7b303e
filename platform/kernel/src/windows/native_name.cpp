#include "kernel/native_name.h"

namespace kernel {

// Windows names are UTF-16, as wide text is there.
NativeName NativeNameOfText(const std::wstring& text) { return text; }

}  // namespace kernel
