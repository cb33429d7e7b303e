// Text encodings on Windows, where wchar_t holds UTF-16 units: a surrogate pair is one character,
// a lone surrogate U+FFFD, on every way in and out, as the UTF-32 conversions of POSIX treat the
// same characters.
#include "kernel/text_encoding.h"

#include <cstdint>

namespace kernel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHigh(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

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

void AppendUtf8(std::string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  DecodeUtf16(text, [&](char32_t c) { AppendUtf8(out, c); });
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p;
    int extra;
    char32_t c;
    char32_t minimum;
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++p;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
      out += static_cast<wchar_t>(kReplacement);
      ++p;
      continue;
    }
    int taken = 0;
    while (taken < extra && p + 1 + taken < end && (p[1 + taken] & 0xC0) == 0x80) {
      c = (c << 6) | (p[1 + taken] & 0x3F);
      ++taken;
    }
    // As on POSIX: a short or overlong sequence, or one that names no scalar value, is one
    // replacement, and the bytes after the lead that did not belong to it are read again.
    if (taken < extra || c < minimum || !IsScalar(c)) c = kReplacement;
    AppendUtf16(out, c);
    p += 1 + taken;
  }
  return out;
}

std::u16string WideToUtf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  DecodeUtf16(text, [&](char32_t c) { AppendUtf16(out, c); });
  return out;
}

std::wstring Utf16ToWide(const std::u16string& text) {
  std::wstring out;
  out.reserve(text.size());
  DecodeUtf16(text, [&](char32_t c) { AppendUtf16(out, c); });
  return out;
}

}  // namespace kernel
