// A text in the caller's buffer, on both systems.
#include <gtest/gtest.h>

#include <string>

#include <xercesc/dom/DOMElement.hpp>

#include "halvek/QelXMLHandler.h"

namespace {

// A text in the caller's buffer is read where it is: its first `length` characters, no more and
// no fewer, null characters among them too, as the same text in a string.
TEST(XmlHandler, ATextInTheCallersBufferIsItsGivenLength) {
  const wchar_t buffer[] = L"<a v=\"1\"/><b/>";
  CQelXMLHandler first(buffer, 10);
  ASSERT_TRUE(first.IsValidXML());
  xercesc::DOMElement* element = nullptr;
  EXPECT_TRUE(first.GetElementByTagName(L"a", element));
  EXPECT_FALSE(CQelXMLHandler(buffer, 9).IsValidXML());
  EXPECT_FALSE(CQelXMLHandler(buffer, sizeof buffer / sizeof buffer[0] - 1).IsValidXML());
  CQelXMLHandler none(nullptr, 0);
  EXPECT_FALSE(none.IsValidXML());
  EXPECT_FALSE(none.GetLastError().empty());
}

// A null character is no character of an XML document. The parser would take it for the end of
// the text and answer for what came before it alone, so a document with anything after it would
// pass as valid with that part unread. Null characters that only end the text (a terminator
// copied along) are no part of it.
TEST(XmlHandler, ATextHoldingANullCharacterIsInvalid) {
  for (const std::wstring& ended : {std::wstring(L"<a/>\0", 5), std::wstring(L"<a/>\0\0", 6)}) {
    EXPECT_TRUE(CQelXMLHandler(ended).IsValidXML());
    EXPECT_TRUE(CQelXMLHandler(ended.data(), ended.size()).IsValidXML());
  }
  const std::wstring texts[] = {
      std::wstring(L"<a/>\0<b/>", 9),  std::wstring(L"<a/>\0 ", 6),
      std::wstring(L"<a/>\0<a><", 10), std::wstring(L"<a v=\"1\0\"/>", 10),
      std::wstring(L"<a>\0</a>\0", 9),
  };
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(text.size());
    for (const bool inBuffer : {false, true}) {
      const CQelXMLHandler handler =
          inBuffer ? CQelXMLHandler(text.data(), text.size()) : CQelXMLHandler(text);
      EXPECT_FALSE(handler.IsValidXML());
      EXPECT_NE(handler.GetLastError().find(L"null character"), std::wstring::npos);
      xercesc::DOMElement* element = nullptr;
      EXPECT_FALSE(const_cast<CQelXMLHandler&>(handler).GetElementByTagName(L"a", element));
    }
  }
}

}  // namespace
