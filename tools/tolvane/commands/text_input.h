// Reading a document for a command: a regular file, or standard input for "-", either of at
// most kMaxDocumentBytes.
#pragma once

#include <string>

namespace tolvane_cli {

// The UTF-8 text of `file` (a leading byte-order mark dropped) as wide text; false, with a
// message on standard error, when it cannot be read or is no UTF-8 or holds a null character.
bool ReadWideText(const std::string& file, std::wstring& text);

}  // namespace tolvane_cli
