// UTF-8 on its own, the same on every platform: the text encodings of each platform build their
// wide-character conversions on it, and differ only in what a wchar_t holds.
#pragma once

#include <string>

namespace kernel {
namespace utf8 {

constexpr char32_t kReplacement = 0xFFFD;

inline bool IsScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

// Appends `c` in UTF-8; a value that is no scalar value is U+FFFD.
void Append(std::string& out, char32_t c);

// Calls `emit` with each character of `text`. A short or overlong sequence, or one that names no
// scalar value, is one U+FFFD; the bytes after the lead that did not belong to it are read again
// on their own.
template <typename Emit>
void Decode(const std::string& text, Emit emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p;
    int extra;
    char32_t c;
    char32_t minimum;
    if (lead < 0x80) {
      emit(static_cast<char32_t>(lead));
      ++p;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
      emit(kReplacement);
      ++p;
      continue;
    }
    int taken = 0;
    while (taken < extra && p + 1 + taken < end && (p[1 + taken] & 0xC0) == 0x80) {
      c = (c << 6) | (p[1 + taken] & 0x3F);
      ++taken;
    }
    if (taken < extra || c < minimum || !IsScalar(c)) c = kReplacement;
    emit(c);
    p += 1 + taken;
  }
}

}  // namespace utf8
}  // namespace kernel
