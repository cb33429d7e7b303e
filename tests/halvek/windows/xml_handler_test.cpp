// XML documents on Windows: wide text of UTF-16 units into the parser (its characters are
// char16_t there as well), the safe defaults kept.
#include "halvek/QelXMLHandler.h"

#include <gtest/gtest.h>

#include <string>

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/XMLString.hpp>

#include "kernel/text_encoding.h"

namespace {

std::wstring Attribute(const xercesc::DOMElement* element, const char16_t* name) {
  const XMLCh* value = element->getAttribute(reinterpret_cast<const XMLCh*>(name));
  return kernel::Utf16ToWide(reinterpret_cast<const char16_t*>(value));
}

TEST(XmlHandlerWindows, CharactersBeyondTheFirstPlaneReachTheDocumentAsTheyAre) {
  CQelXMLHandler handler(
      L"<commands><command name=\"UploadToolData\" "
      L"parameter1=\"K\u00f6ln \U0001F600\"/></commands>");
  ASSERT_TRUE(handler.IsValidXML()) << testing::PrintToString(handler.GetLastError());
  xercesc::DOMElement* command = nullptr;
  ASSERT_TRUE(handler.GetElementByTagName(L"command", command));
  EXPECT_EQ(Attribute(command, u"name"), L"UploadToolData");
  EXPECT_EQ(Attribute(command, u"parameter1"), L"K\u00f6ln \U0001F600");
  // Two units of UTF-16 in the parser as in wchar_t.
  EXPECT_EQ(xercesc::XMLString::stringLen(
                command->getAttribute(reinterpret_cast<const XMLCh*>(u"parameter1"))),
            7u);
}

TEST(XmlHandlerWindows, DocumentTypesAndBrokenDocumentsAreRefused) {
  const wchar_t* refused[] = {
      L"<!DOCTYPE c [<!ENTITY e SYSTEM \"file:///C:/windows/win.ini\">]><c>&e;</c>",
      L"<c><d></c>",
      L"",
  };
  for (const wchar_t* text : refused) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
    CQelXMLHandler handler(text);
    EXPECT_FALSE(handler.IsValidXML());
    xercesc::DOMElement* element = nullptr;
    EXPECT_FALSE(handler.GetElementByTagName(L"c", element));
    EXPECT_EQ(element, nullptr);
  }
}

}  // namespace
