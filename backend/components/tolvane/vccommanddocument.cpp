#include "tolvane/vccommanddocument.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "halvek/QelTypeConverter.h"
#include "vcxmltext.h"

using xercesc::DOMElement;
using xercesc::DOMNode;

CVCXmlPerformCommand::CVCXmlPerformCommand(const std::wstring& xmlText) : m_handler(xmlText) {}

CVCXmlPerformCommand::~CVCXmlPerformCommand() = default;

bool CVCXmlPerformCommand::IsValidCommand() const { return m_handler.IsValidXML(); }

bool CVCXmlPerformCommand::GetCommandList(std::list<VCPerformCommandStruct>& list) const {
  list.clear();
  DOMElement* commands = nullptr;
  m_handler.GetElementByTagName(L"commands", commands);
  if (commands == nullptr) return true;
  // The children in order, sibling by sibling: the child list's item(i) walks from the first
  // child on every call, which would make a long document quadratic.
  for (DOMNode* node = commands->getFirstChild(); node != nullptr; node = node->getNextSibling()) {
    if (node->getNodeType() != DOMNode::ELEMENT_NODE ||
        !tolvane::XmlNameIs(node->getNodeName(), u"command"))
      continue;
    // A fresh record at the end of the list, filled in place.
    GetPerformCommandElement(node, list.emplace_back());
  }
  return true;
}

bool CVCXmlPerformCommand::GetPerformCommandElement(DOMNode* node,
                                                    VCPerformCommandStruct& record) const {
  if (node == nullptr) return false;
  const auto* element = dynamic_cast<const DOMElement*>(node);
  if (element == nullptr) return false;
  const std::wstring count =
      tolvane::XmlToWide(element->getAttribute(tolvane::XmlLiteral(u"parameterCount")));
  const CQelResult<unsigned int> converted = CQelTypeConverter::StringToUInt32(count.c_str());
  if (!converted.IsSuccess()) return false;
  record.parameterCount = converted.GetValue();
  record.name = tolvane::XmlToWide(element->getAttribute(tolvane::XmlLiteral(u"name")));
  record.parameter1 = tolvane::XmlToWide(element->getAttribute(tolvane::XmlLiteral(u"parameter1")));
  record.parameter2 = tolvane::XmlToWide(element->getAttribute(tolvane::XmlLiteral(u"parameter2")));
  record.parameter3 = tolvane::XmlToWide(element->getAttribute(tolvane::XmlLiteral(u"parameter3")));
  return true;
}
