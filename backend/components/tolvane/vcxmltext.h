// Text between the XML parser (UTF-16 units) and the library's wide strings (UTF-32 on Linux,
// UTF-16 on Windows).
#pragma once

#include <string>
#include <xercesc/util/XMLString.hpp>

namespace tolvane {

static_assert(sizeof(XMLCh) == sizeof(char16_t), "the parser's characters are UTF-16 units");

// The whole text up to its terminating null; an absent text (null) is empty. Surrogate pairs
// become one character, a lone surrogate U+FFFD, as the kernel's conversion does; decoded in
// place rather than through a copy, as every attribute of every command passes here.
inline std::wstring XmlToWide(const XMLCh* text) {
  std::wstring out;
  if (text == nullptr) return out;
  out.reserve(xercesc::XMLString::stringLen(text));
  for (const XMLCh* p = text; *p != 0; ++p) {
    const char32_t unit = *p;
    if (unit >= 0xD800 && unit <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // A wchar_t of 16 bits (Windows) holds the pair as it is; one of 32 bits the character.
      if constexpr (sizeof(wchar_t) == 2) {
        out += static_cast<wchar_t>(unit);
        out += static_cast<wchar_t>(p[1]);
      } else {
        out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00));
      }
      ++p;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += static_cast<wchar_t>(0xFFFD);
    } else {
      out += static_cast<wchar_t>(unit);
    }
  }
  return out;
}

inline bool XmlNameIs(const XMLCh* name, const char16_t* expected) {
  return xercesc::XMLString::equals(reinterpret_cast<const XMLCh*>(expected), name);
}

inline const XMLCh* XmlLiteral(const char16_t* text) {
  return reinterpret_cast<const XMLCh*>(text);
}

}  // namespace tolvane
