#include "kernel/text_encoding.h"

#include <cstddef>
#include <cstdint>

#include "utf8.h"

namespace kernel {

using utf8::IsScalar;
using utf8::kReplacement;

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) utf8::Append(out, static_cast<char32_t>(static_cast<std::uint32_t>(w)));
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  utf8::Decode(text, [&](char32_t c) { out += static_cast<wchar_t>(c); });
  return out;
}

namespace {

// Characters narrowed a block at a time while every one of them is below the surrogates, as
// nearly all of an XML document is: plain loops over a fixed count, which the compiler turns
// into vector code.
constexpr std::size_t kBlock = 16;

// Whether every character of the block is below U+D800: a character is when neither it nor it
// plus 0x2800 reaches 0x10000 (the sum alone wraps for the negative ones), and the OR of all of
// them then stays below too.
bool BelowSurrogates(const wchar_t* block) {
  std::uint32_t bits = 0;
  for (std::size_t k = 0; k < kBlock; ++k) {
    const auto c = static_cast<std::uint32_t>(block[k]);
    bits |= c | (c + 0x2800u);
  }
  return bits < 0x10000u;
}

}  // namespace

Utf16Piece WideToUtf16(std::wstring_view text, char16_t* out, std::size_t room) {
  std::size_t i = 0;
  std::size_t at = 0;
  while (i < text.size()) {
    if (text.size() - i >= kBlock && room - at >= kBlock && BelowSurrogates(text.data() + i)) {
      for (std::size_t k = 0; k < kBlock; ++k) out[at + k] = static_cast<char16_t>(text[i + k]);
      at += kBlock;
      i += kBlock;
      continue;
    }
    char32_t c = static_cast<char32_t>(static_cast<std::uint32_t>(text[i]));
    if (c >= 0xD800 && !IsScalar(c)) c = kReplacement;
    if (c < 0x10000) {
      if (at == room) break;
      out[at++] = static_cast<char16_t>(c);
    } else {
      if (room - at < 2) break;
      c -= 0x10000;
      out[at++] = static_cast<char16_t>(0xD800 + (c >> 10));
      out[at++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
    ++i;
  }
  return {i, at};
}

std::u16string WideToUtf16(std::wstring_view text) {
  // One unit per character, written in place; only characters beyond the first plane, which
  // take two, make the text longer: then the rest gets room for two units each.
  std::u16string out(text.size(), u'\0');
  Utf16Piece done = WideToUtf16(text, out.data(), out.size());
  if (done.read < text.size()) {
    out.resize(done.written + 2 * (text.size() - done.read));
    const Utf16Piece rest =
        WideToUtf16(text.substr(done.read), out.data() + done.written, out.size() - done.written);
    done.written += rest.written;
  }
  out.resize(done.written);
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
