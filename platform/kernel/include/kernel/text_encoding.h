/// @file
/// Conversions between the encodings that meet at the platform's edges: UTF-8 (8-bit texts),
/// wchar_t (UTF-32 on Linux, UTF-16 on Windows) and UTF-16 (the XML parser's characters). Every
/// conversion is total: a sequence that does not encode a Unicode scalar value becomes U+FFFD.
/// That loses bytes, so file names the system hands over are never converted on their way into a
/// path: a name may hold any bytes, and only text meant for people goes through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kernel {

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
/// The offset of the first byte of `text` that Utf8ToWide would read as no character (and turn
/// into U+FFFD), or npos when `text` is UTF-8 throughout. A U+FFFD it encodes itself is a
/// character like any other.
std::size_t Utf8InvalidAt(const std::string& text);
/// Any wide text: a whole string, or a part of one or of a caller's buffer, without a copy.
std::u16string WideToUtf16(std::wstring_view text);

/// How far a piece of a conversion got: characters read, UTF-16 units written.
struct Utf16Piece {
  std::size_t read;
  std::size_t written;
};

/// The start of `text` converted as WideToUtf16 converts it, into at most `room` units at `out`:
/// whole characters only, so a character that takes two units and finds one left ends the piece.
/// Converts a long text piece by piece into a buffer of the caller's.
Utf16Piece WideToUtf16(std::wstring_view text, char16_t* out, std::size_t room);
std::wstring Utf16ToWide(const std::u16string& text);

}  // namespace kernel
