#include "vccommandreader.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "halvek/QelTypeConverter.h"
#include "vcxmltext.h"

using xercesc::DOMElement;
using xercesc::DOMNamedNodeMap;
using xercesc::DOMNode;

namespace tolvane {
namespace {

// An attribute's value: the parser keeps it as the attribute's one text child, whose text is
// read directly; any other shape (none, or several children) through the attribute itself.
const XMLCh* AttributeValue(const DOMNode* attribute) {
  const DOMNode* child = attribute->getFirstChild();
  if (child != nullptr && child->getNodeType() == DOMNode::TEXT_NODE &&
      child->getNextSibling() == nullptr)
    return child->getNodeValue();
  return attribute->getNodeValue();
}

// A value into a record's string in one step when it holds no surrogate, as nearly every value
// does; otherwise decoded as XmlToWide decodes it.
void AssignWide(std::wstring& to, const XMLCh* text) {
  if (text == nullptr) {
    to.clear();
    return;
  }
  const XMLCh* end = text;
  while (*end != 0 && (*end < 0xD800 || *end > 0xDFFF)) ++end;
  if (*end != 0) {
    to = XmlToWide(text);
    return;
  }
  to.resize(static_cast<std::size_t>(end - text));
  wchar_t* at = to.data();
  for (const XMLCh* p = text; p != end; ++p) *at++ = static_cast<wchar_t>(*p);
}

// The parameterCount's value into `count`; false, with `count` as it was, for a text that is no
// unsigned 32-bit number. A short text is handed to the converter from the stack: a text holding
// a surrogate is no number however it is decoded, so its units go over as they are.
bool CountOf(const XMLCh* text, unsigned int& count) {
  wchar_t shortText[16];
  std::size_t length = 0;
  while (text != nullptr && length < 15 && text[length] != 0) {
    shortText[length] = static_cast<wchar_t>(text[length]);
    ++length;
  }
  shortText[length] = 0;
  const CQelResult<unsigned int> converted =
      text != nullptr && text[length] != 0
          ? CQelTypeConverter::StringToUInt32(XmlToWide(text).c_str())
          : CQelTypeConverter::StringToUInt32(shortText);
  if (!converted.IsSuccess()) return false;
  count = converted.GetValue();
  return true;
}

}  // namespace

void ResetCommand(VCPerformCommandStruct& record) {
  record.name.clear();
  record.parameterCount = 0;
  record.parameter1.clear();
  record.parameter2.clear();
  record.parameter3.clear();
}

bool ReadCommandElement(const DOMNode* node, VCPerformCommandStruct& record, CommandNames* names) {
  if (node == nullptr) return false;
  // An element node is an element by the DOM's contract: no cast across the parser's hierarchy.
  if (node->getNodeType() != DOMNode::ELEMENT_NODE) return false;
  const auto* element = static_cast<const DOMElement*>(node);
  // The five attributes in one pass over the element's attributes: each look-up by name would
  // search them all again. An attribute that is not there reads as empty, as by name. A name is
  // known by its pointer once it was matched in this document, else matched by its length first
  // and then from its end, where the three parameters differ.
  constexpr std::size_t kCount = CommandNames::kCount;
  static constexpr std::u16string_view kNames[kCount] = {u"parameterCount", u"name", u"parameter1",
                                                         u"parameter2", u"parameter3"};
  CommandNames once;
  const XMLCh** const known = (names != nullptr ? names : &once)->pooled;
  const XMLCh* values[kCount] = {};
  const DOMNamedNodeMap* attributes = element->getAttributes();
  const XMLSize_t present = attributes == nullptr ? 0 : attributes->getLength();
  for (XMLSize_t i = 0; i < present; ++i) {
    const DOMNode* attribute = attributes->item(i);
    const XMLCh* name = attribute->getNodeName();
    if (name == nullptr) continue;
    std::size_t k = 0;
    while (k < kCount && name != known[k]) ++k;
    if (k == kCount) {
      const std::size_t length = xercesc::XMLString::stringLen(name);
      for (k = 0; k < kCount; ++k) {
        const std::u16string_view expected = kNames[k];
        if (length == expected.size() &&
            std::equal(expected.rbegin(), expected.rend(), std::reverse_iterator(name + length))) {
          known[k] = name;
          break;
        }
      }
    }
    if (k < kCount && values[k] == nullptr) values[k] = AttributeValue(attribute);
  }
  if (!CountOf(values[0], record.parameterCount)) return false;
  AssignWide(record.name, values[1]);
  AssignWide(record.parameter1, values[2]);
  AssignWide(record.parameter2, values[3]);
  AssignWide(record.parameter3, values[4]);
  return true;
}

}  // namespace tolvane
