/*
 * Keeps native names as their raw bytes; only wide text is converted.
 */
#include "kernel/native_name.h"

#include "kernel/text_encoding.h"

namespace kernel {

NativeName NativeNameOfText(const std::wstring& text) { return WideToUtf8(text); }

std::string PrintableNativeName(const NativeName& name) { return name; }

}  // namespace kernel
