/*
 * Reads a whole file, or standard input when the name is "-", drops a leading UTF-8 byte order
 * mark and converts the remaining bytes to wide text.
 */
#include "text_input.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "kernel/text_encoding.h"
#include "line_text.h"

namespace tolvane_cli {

bool ReadWideText(const std::string& file, std::wstring& text) {
  std::string bytes;
  if (file == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    bytes = all.str();
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "tolvane: cannot read " << LineText(file) << ": " << std::strerror(errno)
                << "\n";
      return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
      std::cerr << "tolvane: cannot read " << LineText(file) << "\n";
      return false;
    }
  }
  // An input shorter than three bytes, even an empty one, compares unequal and stays whole.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  text = kernel::Utf8ToWide(bytes);
  return true;
}

}  // namespace tolvane_cli
