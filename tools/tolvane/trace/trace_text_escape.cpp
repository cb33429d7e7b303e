/*
 * Turns arbitrary bytes into JSON strings, CSV fields or plain text that is valid UTF-8.
 * SequenceAt judges one sequence, AppendSequence copies it or puts U+FFFD in its place, and the
 * JSON, CSV and plain text paths come to it for bytes from 0x80 up. Runs that need no change are
 * copied in one append.
 */
#include "trace_text_escape.h"

#include <cstdint>

namespace tolvane_cli {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t SequenceAt(const std::string& s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b = byte(at);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t min = 0;
  std::uint32_t code = 0;
  // C0 and C1 could only begin overlong forms, and F5 to FF codes past 0x10FFFF: they are refused
  // below together with stray continuation bytes (80 to BF).
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, min = 0x80, code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, min = 0x800, code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, min = 0x10000, code = b & 0x07;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // The lead byte alone does not exclude these: E0 80 AF decodes to 0x2F, below the 0x800 of three
  // bytes, and ED A0 80 to the surrogate 0xD800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// Appends the UTF-8 sequence at `at` when it is valid, else U+FFFD for its first byte; answers
// where the next one starts.
std::size_t AppendSequence(std::string& out, const std::string& text, std::size_t at) {
  const std::size_t n = SequenceAt(text, at);
  if (n == 0) {
    out += kReplacement;
    // Only one byte is skipped, so what follows a broken lead is looked at afresh: C3 41 gives
    // U+FFFD, then "A".
    return at + 1;
  }
  out.append(text, at, n);
  return at + n;
}

// Where the run of ASCII bytes at `at` ends.
std::size_t AsciiEnd(const std::string& text, std::size_t at) {
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

void AppendValidUtf8(std::string& out, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = AsciiEnd(text, at);
    out.append(text, at, end - at);
    at = end < text.size() ? AppendSequence(out, text, end) : end;
  }
}

std::string ValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendValidUtf8(out, text);
  return out;
}

void AppendJsonString(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    // The run of bytes that pass as they are, at once.
    std::size_t end = at;
    while (end < text.size()) {
      const auto b = static_cast<unsigned char>(text[end]);
      if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') break;
      ++end;
    }
    out.append(text, at, end - at);
    at = end;
    if (at == text.size()) break;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      at = AppendSequence(out, text, at);
      continue;
    }
    ++at;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendCsvField(std::string& out, const std::string& text) {
  // Plain ASCII without a separator, quote or line end goes as it is.
  bool plain = true;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up leave the short way too, as they may need replacing.
    if (b >= 0x80 || c == ',' || c == '"' || c == '\r' || c == '\n') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += text;
    return;
  }
  const std::string valid = ValidUtf8(text);
  if (valid.find_first_of(",\"\r\n") == std::string::npos) {
    out += valid;
    return;
  }
  out += '"';
  for (const char c : valid) {
    // A quote inside a quoted field is doubled: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace tolvane_cli
