// A word of a Windows command line, quoted as the C library's parser of one splits it again.
#pragma once

#include <string>

namespace tolvane_cli {

std::wstring QuotedWord(const std::wstring& word);

}  // namespace tolvane_cli
