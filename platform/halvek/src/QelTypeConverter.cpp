/*
 * Parses unsigned decimal digits, without sign or spaces; the unsigned long form reuses the 32-bit
 * parse and returns 0 on failure.
 */
#include "halvek/QelTypeConverter.h"

#include <cstdint>

CQelResult<unsigned int> CQelTypeConverter::StringToUInt32(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {0u, false};
  std::uint64_t value = 0;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    if (*p < L'0' || *p > L'9') return {0u, false};
    value = value * 10 + static_cast<std::uint64_t>(*p - L'0');
    // Checked after each digit, so the 64-bit value never wraps: 4294967295 passes, 4294967296
    // fails.
    if (value > UINT32_MAX) return {0u, false};
  }
  return {static_cast<unsigned int>(value), true};
}

unsigned long CQelTypeConverter::StringToULong(const wchar_t* text) {
  const CQelResult<unsigned int> result = StringToUInt32(text);
  return result.IsSuccess() ? result.GetValue() : 0ul;
}
