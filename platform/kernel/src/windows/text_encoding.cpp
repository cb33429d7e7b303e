// Text encodings on Windows, where wchar_t holds UTF-16 units: a surrogate pair is one character,
// a lone surrogate U+FFFD, on every way in and out, as the UTF-32 conversions of POSIX treat the
// same characters.
#include "kernel/text_encoding.h"

#include <cstddef>
#include <cstdint>

#include "../utf8.h"

namespace kernel {
namespace {

using utf8::IsScalar;
using utf8::kReplacement;

bool IsHigh(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Calls `emit` with each character of UTF-16 `units`; a lone surrogate is U+FFFD.
template <typename Unit, typename Emit>
void DecodeUtf16(const std::basic_string<Unit>& units, Emit emit) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = static_cast<std::uint16_t>(units[i]);
    if (IsHigh(unit) && i + 1 < units.size() && IsLow(static_cast<std::uint16_t>(units[i + 1]))) {
      emit(0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint16_t>(units[i + 1]) - 0xDC00));
      ++i;
    } else if (IsHigh(unit) || IsLow(unit)) {
      emit(kReplacement);
    } else {
      emit(unit);
    }
  }
}

template <typename Unit>
void AppendUtf16(std::basic_string<Unit>& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x10000) {
    out += static_cast<Unit>(c);
  } else {
    c -= 0x10000;
    out += static_cast<Unit>(0xD800 + (c >> 10));
    out += static_cast<Unit>(0xDC00 + (c & 0x3FF));
  }
}

// Blocks of units checked and copied by plain loops over a fixed count, which the compiler turns
// into vector code.
constexpr std::size_t kBlock = 16;

// Whether no unit of the block is a surrogate (top five bits 11011). For a surrogate x below is
// 0, and x + 0xFFFF lacks bit 16, which every other unit's sum has.
bool NoSurrogate(const wchar_t* block) {
  std::uint32_t all = ~0u;
  for (std::size_t k = 0; k < kBlock; ++k) {
    const std::uint32_t x = (static_cast<std::uint16_t>(block[k]) & 0xF800u) ^ 0xD800u;
    all &= x + 0xFFFFu;
  }
  return (all & 0x10000u) != 0;
}

}  // namespace

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  DecodeUtf16(text, [&](char32_t c) { utf8::Append(out, c); });
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  utf8::Decode(text, [&](char32_t c) { AppendUtf16(out, c); });
  return out;
}

Utf16Piece WideToUtf16(std::wstring_view text, char16_t* out, std::size_t room) {
  // Unit for unit: a pair stays as it is, a lone surrogate becomes the one unit U+FFFD.
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= kBlock && room - i >= kBlock && NoSurrogate(text.data() + i)) {
      for (std::size_t k = 0; k < kBlock; ++k)
        out[i + k] = static_cast<char16_t>(static_cast<std::uint16_t>(text[i + k]));
      i += kBlock;
      continue;
    }
    const char32_t unit = static_cast<std::uint16_t>(text[i]);
    if (IsHigh(unit) && i + 1 < text.size() && IsLow(static_cast<std::uint16_t>(text[i + 1]))) {
      if (room - i < 2) break;
      out[i] = static_cast<char16_t>(unit);
      out[i + 1] = static_cast<char16_t>(static_cast<std::uint16_t>(text[i + 1]));
      i += 2;
    } else {
      if (i == room) break;
      out[i] = IsHigh(unit) || IsLow(unit) ? static_cast<char16_t>(kReplacement)
                                           : static_cast<char16_t>(unit);
      ++i;
    }
  }
  return {i, i};
}

std::u16string WideToUtf16(std::wstring_view text) {
  // The result is as long as the text: written in place. Whole command documents pass here.
  std::u16string out(text.size(), u'\0');
  WideToUtf16(text, out.data(), out.size());
  return out;
}

std::wstring Utf16ToWide(const std::u16string& text) {
  std::wstring out;
  out.reserve(text.size());
  DecodeUtf16(text, [&](char32_t c) { AppendUtf16(out, c); });
  return out;
}

}  // namespace kernel
