#include "windows/command_words.h"

namespace tolvane_cli {

std::wstring QuotedWord(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  // Backslashes count only before a quote: doubled there (and before the closing quote), and a
  // quote of the word is escaped.
  std::wstring quoted = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < word.size() && word[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == word.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    quoted.append(word[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted += word[i];
  }
  return quoted + L"\"";
}

}  // namespace tolvane_cli
