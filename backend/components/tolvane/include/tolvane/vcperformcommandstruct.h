#pragma once

#include <string>

/// One command of a command document: its name, the number of parameters its sender meant, and
/// the three parameters as text. A value: nothing in it points into the parsed document.
struct VCPerformCommandStruct {
  std::wstring name;
  unsigned int parameterCount = 0;
  std::wstring parameter1;
  std::wstring parameter2;
  std::wstring parameter3;
};
