#include "text_input.h"

#include <iostream>

#include "common/input_file.h"
#include "common/line_text.h"
#include "kernel/text_encoding.h"

namespace tolvane_cli {

bool ReadWideText(const std::string& file, std::wstring& text) {
  std::string bytes;
  std::string problem;
  bool read = false;
  if (file == "-") {
    read = ReadAllBounded(0, kMaxDocumentBytes, bytes, problem);
  } else {
    const int descriptor = OpenInputFile(file, kMaxDocumentBytes, problem);
    read = descriptor >= 0 && ReadAllBounded(descriptor, kMaxDocumentBytes, bytes, problem);
    if (descriptor >= 0) CloseInputFile(descriptor);
  }
  if (!read) {
    std::cerr << "tolvane: cannot read " << (file == "-" ? "standard input" : LineText(file))
              << ": " << problem << "\n";
    return false;
  }
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  text = kernel::Utf8ToWide(bytes);
  return true;
}

}  // namespace tolvane_cli
