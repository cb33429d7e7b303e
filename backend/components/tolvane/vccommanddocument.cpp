#include "tolvane/vccommanddocument.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

#include "halvek/QelTypeConverter.h"
#include "vcxmltext.h"

using xercesc::DOMElement;
using xercesc::DOMNode;
using xercesc::DOMNodeList;

CVCXmlPerformCommand::CVCXmlPerformCommand(const std::wstring& xmlText) : m_handler(xmlText) {}

CVCXmlPerformCommand::~CVCXmlPerformCommand() = default;

bool CVCXmlPerformCommand::IsValidCommand() const { return m_handler.IsValidXML(); }

bool CVCXmlPerformCommand::GetCommandList(std::list<VCPerformCommandStruct>& list) const {
  list.clear();
  DOMElement* commands = nullptr;
  m_handler.GetElementByTagName(L"commands", commands);
  if (commands == nullptr) return true;
  const DOMNodeList* children = commands->getChildNodes();
  if (children == nullptr) return true;
  const XMLSize_t count = children->getLength();
  for (XMLSize_t i = 0; i < count; ++i) {
    DOMNode* node = children->item(i);
    if (node == nullptr || node->getNodeType() != DOMNode::ELEMENT_NODE ||
        !tolvane::XmlNameIs(node->getNodeName(), u"command"))
      continue;
    VCPerformCommandStruct record;
    GetPerformCommandElement(node, record);
    list.push_back(std::move(record));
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
