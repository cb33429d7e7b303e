#include "kernel/native_name.h"

#include "kernel/text_encoding.h"

namespace kernel {

// Windows names are UTF-16, as wide text is there.
NativeName NativeNameOfText(const std::wstring& text) { return text; }

std::string PrintableNativeName(const NativeName& name) { return WideToUtf8(name); }

}  // namespace kernel
