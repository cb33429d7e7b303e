// tolvane env FILE: the variables of the environment element of an XML configuration file, one
// NAME=VALUE line each, in the order the configuration gives them.
#include <iostream>
#include <string>

#include "commands.h"
#include "common/line_text.h"
#include "halvek/QelProcEnvironment.h"
#include "halvek/QelXMLHandler.h"
#include "kernel/text_encoding.h"
#include "text_input.h"
#include "tolvane/vccontrollerconfhelper.h"

namespace tolvane_cli {

int PrintEnvironment(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  std::wstring text;
  if (!ReadWideText(args[0], text)) return 1;
  CQelXMLHandler document(text);
  if (!document.IsValidXML()) {
    std::cerr << "tolvane: " << LineText(args[0]) << " is not a valid XML document: "
              << LineText(kernel::WideToUtf8(document.GetLastError())) << "\n";
    return 1;
  }
  XERCES_CPP_NAMESPACE::DOMElement* element = nullptr;
  document.GetElementByTagName(L"environment", element);
  CQelProcEnvironment environment;
  if (!CVCControllerConfHelper().ReadEnvironment(element, environment)) {
    std::cerr << "tolvane: " << LineText(args[0]) << " has no environment element\n";
    return 1;
  }
  for (const auto& [name, value] : environment.GetVariables())
    std::cout << LineText(kernel::WideToUtf8(name)) << "=" << LineText(kernel::WideToUtf8(value))
              << "\n";
  return 0;
}

}  // namespace tolvane_cli
