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

}  // namespace

void ResetCommand(VCPerformCommandStruct& record) {
  record.name.clear();
  record.parameterCount = 0;
  record.parameter1.clear();
  record.parameter2.clear();
  record.parameter3.clear();
}

bool ReadCommandElement(const DOMNode* node, VCPerformCommandStruct& record) {
  if (node == nullptr) return false;
  // An element node is an element by the DOM's contract: no cast across the parser's hierarchy.
  if (node->getNodeType() != DOMNode::ELEMENT_NODE) return false;
  const auto* element = static_cast<const DOMElement*>(node);
  // The five attributes in one pass over the element's attributes: each look-up by name would
  // search them all again. An attribute that is not there reads as empty, as by name. A name is
  // matched by its length first and then from its end, where the three parameters differ.
  static constexpr std::u16string_view kNames[] = {u"parameterCount", u"name", u"parameter1",
                                                   u"parameter2", u"parameter3"};
  constexpr std::size_t kCount = sizeof kNames / sizeof kNames[0];
  const XMLCh* values[kCount] = {};
  const DOMNamedNodeMap* attributes = element->getAttributes();
  const XMLSize_t present = attributes == nullptr ? 0 : attributes->getLength();
  for (XMLSize_t i = 0; i < present; ++i) {
    const DOMNode* attribute = attributes->item(i);
    const XMLCh* name = attribute->getNodeName();
    const std::size_t length = name == nullptr ? 0 : xercesc::XMLString::stringLen(name);
    for (std::size_t k = 0; k < kCount; ++k) {
      const std::u16string_view expected = kNames[k];
      if (values[k] == nullptr && length == expected.size() &&
          std::equal(expected.rbegin(), expected.rend(), std::reverse_iterator(name + length))) {
        values[k] = AttributeValue(attribute);
        break;
      }
    }
  }
  const std::wstring count = XmlToWide(values[0]);
  const CQelResult<unsigned int> converted = CQelTypeConverter::StringToUInt32(count.c_str());
  if (!converted.IsSuccess()) return false;
  record.parameterCount = converted.GetValue();
  AssignWide(record.name, values[1]);
  AssignWide(record.parameter1, values[2]);
  AssignWide(record.parameter2, values[3]);
  AssignWide(record.parameter3, values[4]);
  return true;
}

}  // namespace tolvane
