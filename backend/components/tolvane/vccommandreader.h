// The commands of a parsed command document, read one record at a time: the command document's
// list is made of them, and the distributor hands each one on as it is read, without a list.
#pragma once

#include <cstddef>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "halvek/QelXMLHandler.h"
#include "tolvane/vcperformcommandstruct.h"
#include "vcxmltext.h"

namespace tolvane {

// The attribute names of one document as far as they were matched: the parser keeps one copy of
// each name for the whole document, so that a name met again is known by its pointer.
struct CommandNames {
  static constexpr std::size_t kCount = 5;
  const XMLCh* pooled[kCount] = {};
};

// Reads one command element into `record`; false, with `record` left as it was, for a node that
// is not an element or whose parameterCount is absent or no unsigned 32-bit number. `names`, if
// given, belongs to the element's document and is kept for its other elements.
bool ReadCommandElement(const xercesc::DOMNode* node, VCPerformCommandStruct& record,
                        CommandNames* names = nullptr);

// Makes `record` a fresh record again (empty texts, count 0); its strings keep their memory.
void ResetCommand(VCPerformCommandStruct& record);

// For each "command" element directly under the document's "commands" element, in document
// order: `record` made fresh, read by ReadCommandElement, then `visit()`. A document without a
// "commands" element has no commands. True when the commands were read, as the command
// document's list is always obtained for a valid document.
template <typename Visit>
bool ForEachCommand(CQelXMLHandler& document, VCPerformCommandStruct& record, Visit visit) {
  xercesc::DOMElement* commands = nullptr;
  document.GetElementByTagName(L"commands", commands);
  if (commands == nullptr) return true;
  CommandNames names;
  // The children in order, sibling by sibling: the child list's item(i) walks from the first
  // child on every call, which would make a long document quadratic.
  for (xercesc::DOMNode* node = commands->getFirstChild(); node != nullptr;
       node = node->getNextSibling()) {
    if (node->getNodeType() != xercesc::DOMNode::ELEMENT_NODE ||
        !XmlNameIs(node->getNodeName(), u"command"))
      continue;
    ResetCommand(record);
    ReadCommandElement(node, record, &names);
    visit();
  }
  return true;
}

}  // namespace tolvane
