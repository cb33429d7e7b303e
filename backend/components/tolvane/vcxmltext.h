// Text between the XML parser (UTF-16 units) and the library's wide strings (UTF-32 here).
#pragma once

#include <string>
#include <xercesc/util/XMLString.hpp>

#include "kernel/text_encoding.h"

namespace tolvane {

static_assert(sizeof(XMLCh) == sizeof(char16_t), "the parser's characters are UTF-16 units");

// The whole text up to its terminating null; an absent text (null) is empty.
inline std::wstring XmlToWide(const XMLCh* text) {
  if (text == nullptr) return {};
  return kernel::Utf16ToWide(reinterpret_cast<const char16_t*>(text));
}

inline bool XmlNameIs(const XMLCh* name, const char16_t* expected) {
  return xercesc::XMLString::equals(reinterpret_cast<const XMLCh*>(expected), name);
}

inline const XMLCh* XmlLiteral(const char16_t* text) {
  return reinterpret_cast<const XMLCh*>(text);
}

}  // namespace tolvane
