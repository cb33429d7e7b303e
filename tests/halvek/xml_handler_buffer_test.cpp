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
  for (const std::wstring& withNull :
       {std::wstring(L"<a/>\0", 5), std::wstring(L"<a/>\0<b/>", 9)}) {
    SCOPED_TRACE(withNull.size());
    EXPECT_EQ(CQelXMLHandler(withNull.c_str(), withNull.size()).IsValidXML(),
              CQelXMLHandler(withNull).IsValidXML());
  }
  CQelXMLHandler none(nullptr, 0);
  EXPECT_FALSE(none.IsValidXML());
  EXPECT_FALSE(none.GetLastError().empty());
}

}  // namespace
