/*
 * Supplies two pieces of controller configuration: schema text stored as a module resource, and
 * environment variables described in XML. Both methods return a success flag and fill an object
 * the caller passes in. Neither uses state of the helper, so calls may come in any order.
 */
#include "tolvane/vccontrollerconfhelper.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "halvek/QelResourceLoadHelper.h"
#include "korvil/korvil_trace.h"
#include "vcxmltext.h"

KORVIL_MODULE("tolvane");

using xercesc::DOMElement;
using xercesc::DOMNode;

CVCControllerConfHelper::CVCControllerConfHelper() = default;
CVCControllerConfHelper::CVCControllerConfHelper(const CVCControllerConfHelper&) = default;
CVCControllerConfHelper& CVCControllerConfHelper::operator=(const CVCControllerConfHelper&) =
    default;
CVCControllerConfHelper::~CVCControllerConfHelper() = default;

bool CVCControllerConfHelper::LoadXSDFromResource(std::wstring& xsd, HINSTANCE moduleHandle,
                                                  unsigned short resourceId) {
  const CQelResourceLoadHelper resources(moduleHandle);
  if (resources.LoadXSDFromResource(static_cast<unsigned int>(resourceId), xsd)) return true;
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "LoadXSDFromResource failed!");
  return false;
}

// A false result means there was no element to read, and `environment` is then untouched. An
// element without variables still gives true.
bool CVCControllerConfHelper::ReadEnvironment(const DOMElement* environmentElement,
                                              CQelProcEnvironment& environment) {
  if (environmentElement == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_INF,
                 "no environment-element in XML  ->  no special env variables or overrides!");
    return false;
  }
  // Variables are collected here first and merged in one step after the loop, so the caller's
  // environment never holds a half-read set.
  CQelProcEnvironment read;
  // Sibling by sibling, in document order (the child list's item(i) is linear in i).
  for (const DOMNode* node = environmentElement->getFirstChild(); node != nullptr;
       node = node->getNextSibling()) {
    if (node->getNodeType() != DOMNode::ELEMENT_NODE ||
        !tolvane::XmlNameIs(node->getNodeName(), u"variable"))
      continue;
    const auto* variable = dynamic_cast<const DOMElement*>(node);
    if (variable == nullptr) continue;
    // The DOM returns an empty string for an absent attribute, so a variable without a name or
    // value is still added, with empty text in that place.
    const std::wstring name =
        tolvane::XmlToWide(variable->getAttribute(tolvane::XmlLiteral(u"name")));
    const std::wstring value =
        tolvane::XmlToWide(variable->getAttribute(tolvane::XmlLiteral(u"value")));
    read.AddEnvironment(name, value);
  }
  environment += read;
  return true;
}
