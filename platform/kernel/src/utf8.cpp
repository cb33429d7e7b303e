/*
 * Encodes single characters as UTF-8 and finds where a text stops being well-formed, by decoding
 * it with the header's Decode and comparing what Append makes of the result.
 */
#include "utf8.h"

#include <algorithm>

#include "kernel/text_encoding.h"

namespace kernel {
namespace utf8 {

void Append(std::string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 gives 0xC3 0xA9: the top bits 3 go in the lead, the low six bits 0x29 in the byte
    // after.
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

}  // namespace utf8

std::size_t Utf8InvalidAt(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
    return std::string::npos;
  // What the conversions read as U+FFFD encodes as it, not as the bytes that were there.
  std::string again;
  again.reserve(text.size());
  utf8::Decode(text, [&](char32_t c) { utf8::Append(again, c); });
  // A U+FFFD that really stands in the text encodes to its own three bytes, so it counts as valid.
  if (again == text) return std::string::npos;
  return static_cast<std::size_t>(
      std::mismatch(text.begin(), text.end(), again.begin(), again.end()).first - text.begin());
}

}  // namespace kernel
