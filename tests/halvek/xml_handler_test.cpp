/*
 * Gives CQelXMLHandler one text per test and asks three things of it: whether the document is
 * valid, what the last error says, and which element a tag name finds. The parse happens in the
 * constructor, so a test only builds a handler and queries it. First and Attribute turn look-ups
 * and the parser's UTF-16 values into things gtest can compare. The later tests pin down what a
 * parse must not do: write to standard error, open outside files, expand entities, pass the depth
 * and attribute bounds, or throw when memory runs out.
 */
#include "halvek/QelXMLHandler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/XMLString.hpp>

#include "test_support/failing_xml_memory.h"
#include "test_support/scratch.h"

namespace {

using xercesc::DOMElement;

// The element must not be null. An attribute that is absent reads as an empty string, because the
// DOM call returns no null for it.
std::wstring Attribute(const DOMElement* element, const char16_t* name) {
  const auto* value = reinterpret_cast<const char16_t*>(
      element->getAttribute(reinterpret_cast<const XMLCh*>(name)));
  std::wstring wide;
  // Enough for the tests' texts: UTF-16 back to code points, surrogate pairs joined.
  for (const char16_t* p = value; *p != 0; ++p) {
    char32_t c = *p;
    // Looking at p[1] is fine even on the last unit, where it is the terminating zero. U+1F600
    // arrives as D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives 0x1F600. The ++p
    // steps over the low half so the loop does not add it again.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (*++p - 0xDC00);
    wide += static_cast<wchar_t>(c);
  }
  return wide;
}

// A null result therefore proves that the look-up cleared the pointer itself when it found
// nothing.
DOMElement* First(CQelXMLHandler& handler, const wchar_t* tag) {
  DOMElement* element = reinterpret_cast<DOMElement*>(&handler);  // must be overwritten
  handler.GetElementByTagName(tag, element);
  return element;
}

TEST(XmlHandler, FindsTheFirstElementInDocumentOrder) {
  CQelXMLHandler handler(
      L"<?xml version=\"1.0\"?><!-- c --><r><a id=\"1\"><a id=\"2\"/></a><a id=\"3\"/></r>");
  ASSERT_TRUE(handler.IsValidXML())
      << std::string(handler.GetLastError().begin(), handler.GetLastError().end());
  EXPECT_TRUE(handler.GetLastError().empty());
  DOMElement* a = First(handler, L"a");
  ASSERT_NE(a, nullptr);
  // The outer element with id 1 comes before the one nested in it, since document order goes by
  // start tags.
  EXPECT_EQ(Attribute(a, u"id"), L"1");
  EXPECT_EQ(First(handler, L"A"), nullptr);  // names are case-sensitive
  EXPECT_EQ(First(handler, L"missing"), nullptr);
  DOMElement* found = nullptr;
  EXPECT_FALSE(handler.GetElementByTagName(L"missing", found));
  EXPECT_TRUE(handler.GetElementByTagName(L"r", found));
}

TEST(XmlHandler, TextBeyondTheBasicPlaneAndAnyDeclaredEncodingComeBackUnchanged) {
  const std::wstring value = L"K\u00f6ln \U0001F600 \u6f22";
  // The text is already decoded when the handler gets it, so the declared encoding must not be
  // applied: ISO-8859-1 has neither U+1F600 nor U+6F22.
  CQelXMLHandler handler(L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"" + value +
                         L"\"/>");
  ASSERT_TRUE(handler.IsValidXML());
  EXPECT_EQ(Attribute(First(handler, L"a"), u"v"), value);
}

TEST(XmlHandler, ALeadingByteOrderMarkIsNoContent) {
  // One mark at the very start is dropped. After the root, or as a second one in front, it is a
  // character outside the root element, which XML does not allow.
  EXPECT_TRUE(CQelXMLHandler(L"\uFEFF<a/>").IsValidXML());
  EXPECT_FALSE(CQelXMLHandler(L"<a/>\uFEFF").IsValidXML());
  EXPECT_FALSE(CQelXMLHandler(L"\uFEFF\uFEFF<a/>").IsValidXML());
}

TEST(XmlHandler, MalformedTextsAreInvalidWithAMessage) {
  // In order: nothing, no root element, an element left open, a wrong end tag, two roots, a
  // repeated attribute, an undeclared entity, and a control character XML 1.0 forbids right after
  // the highest code point, which it allows.
  const wchar_t* const texts[] = {
      L"",
      L"just text",
      L"<a>",
      L"<a></b>",
      L"<a/><b/>",
      L"<a x=\"1\" x=\"2\"/>",
      L"<a>&undeclared;</a>",
      L"<a>\U0010FFFF\u0001</a>",
  };
  for (const wchar_t* text : texts) {
    CQelXMLHandler handler(text);
    EXPECT_FALSE(handler.IsValidXML()) << text;
    EXPECT_FALSE(handler.GetLastError().empty()) << text;
    // Some of these texts open an "a" before they fail, so this also shows that no half-built tree
    // can be searched.
    EXPECT_EQ(First(handler, L"a"), nullptr) << text;
  }
}

TEST(XmlHandler, ParserMessagesStayOffStandardError) {
  tolvane::test::TempDir scratch("xmlhandler");
  const std::string file = scratch / "stderr";
  fflush(stderr);
  const int saved = dup(2);
  const int sink = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Checked before descriptor 2 is replaced, so that a failure here still leaves standard error as
  // it was.
  ASSERT_GE(sink, 0);
  dup2(sink, 2);
  {
    CQelXMLHandler broken(L"<a><b></a>");
    // This one is well-formed, unlike the first, so it covers a refusal by the handler's own
    // rules.
    CQelXMLHandler refused(L"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>");
    EXPECT_FALSE(broken.IsValidXML());
    EXPECT_FALSE(refused.IsValidXML());
  }
  // Must come before descriptor 2 is put back, or text still buffered would go to the real
  // standard error and be missed in the file.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(sink);
  std::ifstream written(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "");
}

// Watches a file for being opened or read while the handler parses.
class FileWatch {
 public:
  // Non-blocking, because Touched asks when there may be no event at all: read then fails at once
  // and counts as untouched.
  explicit FileWatch(const std::string& file) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~FileWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool Valid() const { return fd_ >= 0; }
  // Reading takes the events off the queue, so a second call reports only what happened since the
  // first.
  bool Touched() const {
    char buffer[4096];
    return read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_;
};

TEST(XmlHandler, OutsideEntitiesAndDtdsAreNeverRead) {
  tolvane::test::TempDir scratch("xmlhandler");
  const std::string secret = scratch / "secret.txt";
  // The temporary stream closes at the end of the statement, so this write is over before a watch
  // exists and cannot count as a touch.
  std::ofstream(secret) << "top secret";
  const std::string dtd = scratch / "outside.dtd";
  std::ofstream(dtd) << "<!ENTITY e \"from outside\">";
  const std::wstring secretUri(secret.begin(), secret.end());
  const std::wstring dtdUri(dtd.begin(), dtd.end());
  // The file is named as a general entity by URL and by plain path, then as the external DTD, then
  // through a parameter entity used inside the internal one.
  const std::wstring texts[] = {
      L"<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secretUri + L"\">]><a v=\"x\">&e;</a>",
      L"<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secretUri + L"\">]><a>&e;</a>",
      L"<!DOCTYPE a SYSTEM \"" + dtdUri + L"\"><a>&e;</a>",
      L"<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + dtdUri + L"\"> %p;]><a>&e;</a>",
  };
  for (const std::wstring& text : texts) {
    const FileWatch watchSecret(secret);
    const FileWatch watchDtd(dtd);
    ASSERT_TRUE(watchSecret.Valid() && watchDtd.Valid());
    CQelXMLHandler handler(text);
    EXPECT_FALSE(handler.IsValidXML());
    EXPECT_FALSE(watchSecret.Touched());
    EXPECT_FALSE(watchDtd.Touched());
  }
}

TEST(XmlHandler, EntityExpansionIsRefused) {
  std::wstring laughs = L"<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  laughs += L"<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
  // Each level repeats the one below ten times: lol2 stands for 100 copies of lol and lol9 for
  // 10^9, which would be three billion characters. The root uses it in an attribute and in its
  // content.
  for (int i = 2; i <= 9; ++i) {
    const std::wstring previous = L"&lol" + std::to_wstring(i - 1) + L";";
    std::wstring body;
    for (int k = 0; k < 10; ++k) body += previous;
    laughs += L"<!ENTITY lol" + std::to_wstring(i) + L" \"" + body + L"\">";
  }
  laughs += L"]><lolz a=\"&lol9;\">&lol9;</lolz>";
  CQelXMLHandler handler(laughs);
  EXPECT_FALSE(handler.IsValidXML());
}

std::wstring Nested(unsigned depth) {
  std::wstring text;
  // Seven characters a level: three for the start tag and four for the end tag.
  text.reserve(depth * 7);
  for (unsigned i = 0; i < depth; ++i) text += L"<a>";
  for (unsigned i = 0; i < depth; ++i) text += L"</a>";
  return text;
}

TEST(XmlHandler, NestingIsBounded) {
  EXPECT_TRUE(CQelXMLHandler(Nested(CQelXMLHandler::kMaxDepth)).IsValidXML());
  EXPECT_FALSE(CQelXMLHandler(Nested(CQelXMLHandler::kMaxDepth + 1)).IsValidXML());
  // Siblings are no nesting, empty or not.
  std::wstring wide = L"<r>";
  // One sibling more than the depth limit, so a depth count that did not go down at end tags would
  // refuse this document.
  for (unsigned i = 0; i <= CQelXMLHandler::kMaxDepth; ++i) wide += i % 2 ? L"<a/>" : L"<a></a>";
  EXPECT_TRUE(CQelXMLHandler(wide + L"</r>").IsValidXML());
  // Seven million characters of tags. Handling that recursed once per level could exhaust the
  // stack here; the handler has to return with a message instead.
  CQelXMLHandler deep(Nested(1000000));
  EXPECT_FALSE(deep.IsValidXML());
  EXPECT_FALSE(deep.GetLastError().empty());
}

TEST(XmlHandler, AttributesOfOneElementAreBounded) {
  auto element = [](unsigned attributes) {
    std::wstring text = L"<a";
    // The names differ (x0, x1 and so on) because a repeated one would make the text malformed
    // whatever the bound.
    for (unsigned i = 0; i < attributes; ++i) text += L" x" + std::to_wstring(i) + L"=\"1\"";
    return text + L"/>";
  };
  EXPECT_TRUE(CQelXMLHandler(element(CQelXMLHandler::kMaxAttributes)).IsValidXML());
  EXPECT_FALSE(CQelXMLHandler(element(CQelXMLHandler::kMaxAttributes + 1)).IsValidXML());
  // Far beyond the bound: refused at once rather than after minutes of building the element.
  EXPECT_FALSE(CQelXMLHandler(element(300000)).IsValidXML());
}

TEST(XmlHandler, ATenMegabyteAttributeIsParsed) {
  const std::wstring value(10u << 20, L'x');
  CQelXMLHandler handler(L"<a v=\"" + value + L"\"/>");
  ASSERT_TRUE(handler.IsValidXML());
  const DOMElement* a = First(handler, L"a");
  ASSERT_NE(a, nullptr);
  // The length is counted in 16-bit units, which equals the number of characters here because each
  // x takes one unit.
  EXPECT_EQ(xercesc::XMLString::stringLen(a->getAttribute(reinterpret_cast<const XMLCh*>(u"v"))),
            value.size());
}

// Every allocation of the parse fails in turn, and all later ones with it: the handler comes
// back with an invalid document each time, and once enough is allowed the look-ups work on the
// document without asking for more, and the handler gives back all it took.
TEST(XmlHandler, RunningOutOfMemoryAnywhereIsAnInvalidDocument) {
  const std::wstring text = L"<r a=\"1\"><!-- c --><b>text &amp; more</b><b c=\"2\"/></r>";
  for (unsigned long allowed = 0;; ++allowed) {
    // The loop has no end condition of its own; it leaves through the break below, and this stops
    // it if that is never reached.
    ASSERT_LT(allowed, 100000u) << "the parse never got enough";
    SCOPED_TRACE(allowed);
    // Declared before the handler so that it is destroyed after it, also on the continue path.
    tolvane::test::FailingXmlMemory memory(allowed);
    std::unique_ptr<CQelXMLHandler> handler;
    ASSERT_NO_THROW(handler = std::make_unique<CQelXMLHandler>(text));
    if (memory.RanOut()) {
      EXPECT_FALSE(handler->IsValidXML());
      EXPECT_EQ(handler->GetLastError(), L"out of memory");
      EXPECT_EQ(First(*handler, L"b"), nullptr);
      continue;
    }
    ASSERT_TRUE(handler->IsValidXML());
    EXPECT_NE(First(*handler, L"b"), nullptr);
    const DOMElement* root = First(*handler, L"r");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Attribute(root, u"a"), L"1");
    EXPECT_EQ(First(*handler, L"missing"), nullptr);
    // The loop stops at the smallest sufficient allowance, so nothing is left over and a single
    // allocation by a look-up would show here.
    EXPECT_FALSE(memory.RanOut()) << "a look-up asked the parser for memory";
    // The document has to be gone before the outstanding allocations are counted.
    handler.reset();
    EXPECT_EQ(memory.Outstanding(), 0u);
    break;
  }
}

}  // namespace
