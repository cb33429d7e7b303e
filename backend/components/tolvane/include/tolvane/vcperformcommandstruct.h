#pragma once

#include <string>

/// One command of a command document: its name, the number of parameters its sender meant, and
/// the three parameters as text. A value: nothing in it points into the parsed document.
struct VCPerformCommandStruct {
  /// The command's name, as its name attribute gives it.
  std::wstring name;
  /// The parameterCount attribute: how many parameters the sender meant.
  unsigned int parameterCount = 0;
  /// The parameter1 attribute; empty when absent.
  std::wstring parameter1;
  /// The parameter2 attribute; empty when absent.
  std::wstring parameter2;
  /// The parameter3 attribute; empty when absent.
  std::wstring parameter3;
};
