// Fuzzes the configuration helper's environment reader with any document: the first
// "environment" element of whatever parses. Every variable it adds must be one an environment
// can hold (a name without '=' or NUL, not empty; a value without NUL), and there are no more of
// them than the element has child elements.
#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz_require.h"
#include "fuzz_text.h"
#include "halvek/QelProcEnvironment.h"
#include "halvek/QelXMLHandler.h"
#include "tolvane/vccontrollerconfhelper.h"

namespace {

using tolvane_fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = tolvane_fuzz::WideText(data, size);
  CQelXMLHandler handler(text);
  XERCES_CPP_NAMESPACE::DOMElement* element = nullptr;
  const bool found = handler.GetElementByTagName(L"environment", element);
  Require(found == (element != nullptr));
  Require(handler.IsValidXML() || !found);

  CQelProcEnvironment environment;
  CVCControllerConfHelper helper;
  Require(helper.ReadEnvironment(element, environment) == found);
  if (!found) {
    Require(environment.IsEmpty());
    return 0;
  }
  std::size_t children = 0;
  for (const XERCES_CPP_NAMESPACE::DOMNode* node = element->getFirstChild(); node != nullptr;
       node = node->getNextSibling()) {
    if (node->getNodeType() == XERCES_CPP_NAMESPACE::DOMNode::ELEMENT_NODE) ++children;
  }
  Require(environment.GetVariables().size() <= children);
  for (const CQelProcEnvironment::Variable& variable : environment.GetVariables()) {
    Require(!variable.first.empty());
    Require(variable.first.find_first_of(std::wstring(L"=\0", 2)) == std::wstring::npos);
    Require(variable.second.find(L'\0') == std::wstring::npos);
  }
  // The block a child process would get holds exactly these entries.
  Require(environment.BuildEnvironmentBlock(nullptr).size() == environment.GetVariables().size());
  return 0;
}
