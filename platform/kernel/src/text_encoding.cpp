#include "kernel/text_encoding.h"

namespace kernel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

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
  for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(static_cast<std::uint32_t>(w)));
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
    // A short or overlong sequence, or one that names no scalar value, is one replacement; the
    // bytes after the lead that did not belong to it are read again on their own.
    if (taken < extra || c < minimum || !IsScalar(c)) c = kReplacement;
    out += static_cast<wchar_t>(c);
    p += 1 + taken;
  }
  return out;
}

std::u16string WideToUtf16(const std::wstring& text) {
  // One unit per character, written in place; only a character beyond the first plane, which
  // takes two, makes the text longer. Whole command documents pass here.
  std::u16string out(text.size(), u'\0');
  char16_t* at = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(static_cast<std::uint32_t>(text[i]));
    if (c < 0xD800) {
      *at++ = static_cast<char16_t>(c);
      continue;
    }
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x10000) {
      *at++ = static_cast<char16_t>(c);
    } else {
      c -= 0x10000;
      const std::size_t written = static_cast<std::size_t>(at - out.data());
      out.resize(out.size() + 1);
      at = out.data() + written;
      *at++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *at++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

std::wstring Utf16ToWide(const std::u16string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += static_cast<wchar_t>(kReplacement);  // a lone surrogate
    } else {
      out += static_cast<wchar_t>(unit);
    }
  }
  return out;
}

}  // namespace kernel
