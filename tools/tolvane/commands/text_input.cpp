/*
 * Reads a whole document into memory, checks its encoding and only then converts it to wide text.
 * Each refusal is reported here on standard error with its cause, so a caller needs only the
 * result to decide whether to go on.
 */
#include "text_input.h"

#include <algorithm>
#include <cstddef>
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
    // A negative descriptor means that the open failed: the read is skipped, and there is nothing
    // to close.
    read = descriptor >= 0 && ReadAllBounded(descriptor, kMaxDocumentBytes, bytes, problem);
    if (descriptor >= 0) CloseInputFile(descriptor);
  }
  if (!read) {
    std::cerr << "tolvane: cannot read " << (file == "-" ? "standard input" : LineText(file))
              << ": " << problem << "\n";
    return false;
  }
  // compare stops at the end of the text, so a document shorter than the mark, even an empty one,
  // simply doesn't match.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  const std::string name = file == "-" ? "standard input" : LineText(file);
  if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) {
    std::cerr << "tolvane: " << name << " is UTF-16 (it starts with its byte-order mark); "
              << "documents are read as UTF-8\n";
    return false;
  }
  // Read with U+FFFD in place of what is no UTF-8, or only up to a null character, the document
  // would hand over other values, or fewer commands, than the file holds.
  const std::size_t null = bytes.find('\0');
  const std::size_t invalid = kernel::Utf8InvalidAt(bytes);
  if (null == std::string::npos && invalid == std::string::npos) {
    text = kernel::Utf8ToWide(bytes);
    return true;
  }
  // At least one of the two was found, and npos is the largest value, so min picks the earlier
  // offence. Its line is one more than the newlines before it: for a, newline, b, null, at is 3
  // and the line is 2.
  const std::size_t at = std::min(null, invalid);
  const auto line = 1 + std::count(bytes.begin(), bytes.begin() + at, '\n');
  if (at == null)
    std::cerr << "tolvane: " << name << " holds a null character on line " << line
              << ", which no XML document holds\n";
  else
    std::cerr << "tolvane: " << name << " is not UTF-8 on line " << line
              << "; documents are read as UTF-8\n";
  text.clear();
  return false;
}

}  // namespace tolvane_cli
