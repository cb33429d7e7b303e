#include "halvek/QelXMLHandler.h"

#include <new>
#include <string>
#include <string_view>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "QelWideTextSource.h"
#include "kernel/text_encoding.h"

using namespace xercesc;

static_assert(sizeof(XMLCh) == sizeof(char16_t), "the parser's characters are UTF-16 units");

namespace {

// Entity expansions a document may cause; only matters if a declaration ever got through.
constexpr XMLSize_t kEntityExpansionLimit = 1000;

const XMLCh* AsXml(const std::u16string& text) {
  return reinterpret_cast<const XMLCh*>(text.c_str());
}

std::wstring AsWide(const XMLCh* text) {
  return text == nullptr ? std::wstring()
                         : kernel::Utf16ToWide(reinterpret_cast<const char16_t*>(text));
}

// Thrown out of the parser's callbacks to stop a document the handler refuses.
struct Refused {
  const wchar_t* reason;
};

// Keeps the first message; the parser stops on its own after a fatal error.
class CollectingErrorHandler : public ErrorHandler {
 public:
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException& e) override { Keep(e); }
  void fatalError(const SAXParseException& e) override { Keep(e); }
  void resetErrors() override {}

  bool Failed() const { return m_failed; }
  const std::wstring& Message() const { return m_message; }

 private:
  void Keep(const SAXParseException& e) {
    if (m_failed) return;
    m_failed = true;
    m_message = L"line " + std::to_wstring(e.getLineNumber()) + L", column " +
                std::to_wstring(e.getColumnNumber()) + L": " + AsWide(e.getMessage());
  }

  bool m_failed = false;
  std::wstring m_message;
};

// Answers every request for an outside entity with an empty one: nothing is ever opened.
class NoEntityResolver : public XMLEntityResolver {
 public:
  InputSource* resolveEntity(XMLResourceIdentifier*) override {
    static const XMLByte kNothing[1] = {0};
    return new MemBufInputSource(kNothing, 0, "refused", false);
  }
};

// The DOM parser with a document type declaration refused and the element nesting bounded.
class GuardedParser : public XercesDOMParser {
 public:
  void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool,
                   const bool) override {
    throw Refused{L"a document type declaration is not accepted"};
  }

  void startElement(const XMLElementDecl& decl, const unsigned int urlId, const XMLCh* const prefix,
                    const RefVectorOf<XMLAttr>& attributes, const XMLSize_t count,
                    const bool isEmpty, const bool isRoot) override {
    // Every start, an empty element's too, is matched by an end.
    if (++m_depth > CQelXMLHandler::kMaxDepth) throw Refused{L"the elements are nested too deeply"};
    // The document's attribute map finds each new attribute by a linear search: bounded, so
    // that a tag with a huge number of attributes costs no quadratic time.
    if (count > CQelXMLHandler::kMaxAttributes)
      throw Refused{L"an element has too many attributes"};
    XercesDOMParser::startElement(decl, urlId, prefix, attributes, count, isEmpty, isRoot);
  }

  void endElement(const XMLElementDecl& decl, const unsigned int urlId, const bool isRoot,
                  const XMLCh* const prefix) override {
    if (m_depth > 0) --m_depth;
    XercesDOMParser::endElement(decl, urlId, isRoot, prefix);
  }

 private:
  unsigned m_depth = 0;
};

}  // namespace

CQelXMLHandler::CQelXMLHandler(const std::wstring& text)
    : CQelXMLHandler(text.data(), text.size()) {}

CQelXMLHandler::CQelXMLHandler(const wchar_t* text, std::size_t length) {
  std::wstring_view whole = text == nullptr ? std::wstring_view() : std::wstring_view(text, length);
  // Null characters that only end the text (a terminator copied along with it) are no part of it.
  while (!whole.empty() && whole.back() == L'\0') whole.remove_suffix(1);
  // No document may hold a null character, and the parser would take one for the end of the text:
  // a document with more after it would pass as valid with that part never read.
  const std::size_t null = whole.find(L'\0');
  if (null != std::wstring_view::npos) {
    m_lastError = L"character " + std::to_wstring(null + 1) + L": a null character";
    return;
  }
  // A byte-order mark that came along from a file is no content.
  if (!whole.empty() && whole[0] == L'\uFEFF') whole.remove_prefix(1);

  CollectingErrorHandler errors;
  NoEntityResolver resolver;
  SecurityManager security;
  std::unique_ptr<GuardedParser> parser;

  bool parsed = false;
  try {
    // Making the parser takes memory of its own: inside, so that running out is answered too.
    parser = std::make_unique<GuardedParser>();
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    parser->setValidationScheme(XercesDOMParser::Val_Never);
    parser->setDoNamespaces(false);
    parser->setDoSchema(false);
    parser->setLoadExternalDTD(false);
    parser->setLoadSchema(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setCreateEntityReferenceNodes(false);
    parser->setDoXInclude(false);
    parser->setSecurityManager(&security);
    parser->setXMLEntityResolver(&resolver);
    parser->setErrorHandler(&errors);

    // Converted to the parser's UTF-16 as it reads, where the text lies.
    halvek_detail::WideTextSource source(whole, "text");
    // The text is already decoded: an encoding named in its declaration has no say.
    source.setEncoding(XMLUni::fgXMLChEncodingString);
    parser->parse(source);
    parsed = true;
  } catch (const Refused& refused) {
    m_lastError = refused.reason;
  } catch (const OutOfMemoryException&) {
    m_lastError = L"out of memory";
  } catch (const std::bad_alloc&) {
    m_lastError = L"out of memory";
  } catch (const XMLException& e) {
    m_lastError = AsWide(e.getMessage());
  } catch (const SAXException& e) {
    m_lastError = AsWide(e.getMessage());
  } catch (const DOMException& e) {
    m_lastError = AsWide(e.getMessage());
  }

  if (parsed && errors.Failed()) m_lastError = errors.Message();
  DOMDocument* document = parsed ? parser->getDocument() : nullptr;
  if (parsed && !errors.Failed() && document != nullptr &&
      document->getDocumentElement() != nullptr) {
    // The handlers live on this stack frame only: the parser must not keep them. (A parse that
    // was broken off counts as still running, and the parser refuses these calls then.)
    parser->setErrorHandler(nullptr);
    parser->setXMLEntityResolver(nullptr);
    parser->setSecurityManager(nullptr);
    m_document = document;
    m_parser = std::move(parser);
    return;
  }
  if (m_lastError.empty()) m_lastError = L"no document element";
  // An invalid document is given back at once rather than kept for the handler's life. A parser
  // that ran out of memory can be neither reset nor used again, only destroyed, which it is here,
  // before the handlers it may still point to.
  parser.reset();
}

CQelXMLHandler::~CQelXMLHandler() = default;

bool CQelXMLHandler::IsValidXML() const { return m_document != nullptr; }

bool CQelXMLHandler::GetElementByTagName(const std::wstring& tagName, DOMElement*& element) {
  element = nullptr;
  if (m_document == nullptr) return false;
  const std::u16string name = kernel::WideToUtf16(tagName);
  // In document order, node by node, as the document's own look-up would, but without the node
  // list that look-up makes: a look-up needs no memory of the parser and cannot run out of it.
  DOMElement* const root = m_document->getDocumentElement();
  for (DOMNode* node = root; node != nullptr;) {
    if (node->getNodeType() == DOMNode::ELEMENT_NODE &&
        (name == u"*" || XMLString::equals(node->getNodeName(), AsXml(name)))) {
      element = dynamic_cast<DOMElement*>(node);
      return element != nullptr;
    }
    if (DOMNode* child = node->getFirstChild()) {
      node = child;
      continue;
    }
    while (node != root && node->getNextSibling() == nullptr) node = node->getParentNode();
    node = node == root ? nullptr : node->getNextSibling();
  }
  return false;
}

const std::wstring& CQelXMLHandler::GetLastError() const { return m_lastError; }
