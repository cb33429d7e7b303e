/*
 * Parses the text once at construction; each later listing walks that parsed document again and
 * copies its commands into plain records.
 */
#include "tolvane/vccommanddocument.h"

#include <utility>

#include "vccommandreader.h"

using xercesc::DOMNode;

CVCXmlPerformCommand::CVCXmlPerformCommand(const std::wstring& xmlText) : m_handler(xmlText) {}

CVCXmlPerformCommand::~CVCXmlPerformCommand() = default;

bool CVCXmlPerformCommand::IsValidCommand() const { return m_handler.IsValidXML(); }

bool CVCXmlPerformCommand::GetCommandList(std::list<VCPerformCommandStruct>& list) const {
  list.clear();
  VCPerformCommandStruct record;
  // Moving leaves the record's strings unspecified, so they must be reset or reassigned before
  // being read again.
  tolvane::ForEachCommand(m_handler, record, [&] { list.push_back(std::move(record)); });
  return true;
}

bool CVCXmlPerformCommand::GetPerformCommandElement(DOMNode* node,
                                                    VCPerformCommandStruct& record) const {
  // False leaves the record untouched: null node, non-element, or unreadable parameterCount.
  return tolvane::ReadCommandElement(node, record);
}
