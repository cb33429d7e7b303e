#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <xercesc/util/XercesDefs.hpp>

#include "halvek/QelExport.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

/// One XML document, parsed from wide text when the handler is made and kept for the handler's
/// life; the elements it hands out belong to that document.
///
/// Safe by default: a document with a document type declaration is refused (so no DTD and no
/// external entity is ever read and no entity of the document's own is expanded), nothing is
/// fetched from outside, and parser messages go to GetLastError, never to a standard stream. A
/// document nested too deeply, with an element of too many attributes, or too large for memory
/// is answered as invalid, and so is a text holding a null character before its end (null
/// characters that only end it, as a terminator copied along, are no part of it).
class HALVEK_API CQelXMLHandler {
 public:
  /// Parses the text now; whether it parsed is asked afterwards.
  explicit CQelXMLHandler(const std::wstring& text);
  /// The same for the `length` characters at `text`, null characters among them counted, read
  /// where they are: a caller holding the text in a buffer of its own makes no copy of it. A null
  /// `text` is the empty text.
  CQelXMLHandler(const wchar_t* text, std::size_t length);
  /// Not copyable.
  ///@{
  CQelXMLHandler(const CQelXMLHandler&) = delete;
  CQelXMLHandler& operator=(const CQelXMLHandler&) = delete;
  ///@}
  virtual ~CQelXMLHandler();

  /// True only for a well-formed document that parsed without any error of the parser; its
  /// warnings do not count.
  bool IsValidXML() const;

  /// The first element named `tagName` (qualified name, exact) in document order, or null; also
  /// null for an invalid document. Answers whether an element was found.
  virtual bool GetElementByTagName(const std::wstring& tagName,
                                   XERCES_CPP_NAMESPACE::DOMElement*& element);

  /// The parser's first message, with line and column; empty for a valid document.
  const std::wstring& GetLastError() const;

  /// The element nesting and the attributes of one element the handler accepts; a document
  /// beyond either is invalid.
  static constexpr unsigned kMaxDepth = 100000;
  /// The most attributes one element may have.
  static constexpr unsigned kMaxAttributes = 10000;

 private:
  std::unique_ptr<XERCES_CPP_NAMESPACE::XercesDOMParser> m_parser;
  XERCES_CPP_NAMESPACE::DOMDocument* m_document = nullptr;  ///< owned by m_parser; null if invalid
  std::wstring m_lastError;
};
