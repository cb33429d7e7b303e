/*
 * Text is escaped in one pass: each run of plain bytes is copied whole, then the byte that ended
 * it is written as an escape. The lookup table is built on the first call and only read
 * afterwards.
 */
#include "line_text.h"

namespace tolvane_cli {

void AppendLineText(std::string& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Which bytes pass as they are.
  static const struct Plain {
    bool byte[256];
    Plain() : byte() {
      // Bytes below 0x20 keep the false that byte() gave them.
      for (unsigned b = 0x20; b < 256; ++b) byte[b] = b != 0x7f && b != '\\';
    }
  } kPlain;
  const auto plain = [](unsigned char byte) { return kPlain.byte[byte]; };
  for (std::size_t at = 0; at < text.size();) {
    // The run of bytes that pass as they are, at once.
    std::size_t end = at;
    while (end < text.size() && plain(static_cast<unsigned char>(text[end]))) ++end;
    line.append(text.data() + at, end - at);
    if (end == text.size()) break;
    const char c = text[end];
    const auto byte = static_cast<unsigned char>(c);
    at = end + 1;
    switch (c) {
      case '\\':
        line += "\\\\";
        continue;
      case '\n':
        line += "\\n";
        continue;
      case '\r':
        line += "\\r";
        continue;
      case '\t':
        line += "\\t";
        continue;
      default:
        break;
    }
    line += "\\x";
    // The high four bits come first, and both digits are written even when the first is 0: byte
    // 0x07 becomes \x07.
    line += kHex[byte >> 4];
    line += kHex[byte & 0xf];
  }
}

std::string LineText(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  AppendLineText(line, text);
  return line;
}

}  // namespace tolvane_cli
