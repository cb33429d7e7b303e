// Wide text out of a fuzzer's bytes, in the two ways a host may hand the library text: decoded
// from UTF-8 (invalid sequences as the decoder takes them), or as raw wide characters of any
// value, surrogates and values beyond Unicode included. The first byte picks the way.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/text_encoding.h"

namespace tolvane_fuzz {

inline std::wstring WideText(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::wstring();
  const std::uint8_t* rest = data + 1;
  const std::size_t restSize = size - 1;
  std::wstring text;
  if ((data[0] & 1) == 0) {
    text = kernel::Utf8ToWide(std::string(reinterpret_cast<const char*>(rest), restSize));
  } else {
    text.assign(restSize / sizeof(wchar_t), L'\0');
    std::memcpy(&text[0], rest, text.size() * sizeof(wchar_t));
  }
  // The text is handed on as a null-terminated string: it ends at its first NUL.
  return std::wstring(text.c_str());
}

}  // namespace tolvane_fuzz
