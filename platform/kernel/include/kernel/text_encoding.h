// Conversions between the encodings that meet at the platform's edges: UTF-8 (file names,
// 8-bit texts), UTF-32 (wchar_t on Linux) and UTF-16 (the XML parser's characters). Every
// conversion is total: a sequence that does not encode a Unicode scalar value becomes U+FFFD.
#pragma once

#include <string>

namespace kernel {

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
std::u16string WideToUtf16(const std::wstring& text);
std::wstring Utf16ToWide(const std::u16string& text);

}  // namespace kernel
