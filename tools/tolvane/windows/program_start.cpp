// The program's entry on Windows: the command line comes as UTF-16 and is handed on as UTF-8,
// which the commands print as it is and open as wide paths. The standard streams write their
// bytes unchanged, so that every line ends in "\n" as on POSIX.
#include "common/program_start.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "kernel/text_encoding.h"
#include "windows/demo_child.h"
#include "windows/trace_child.h"

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  tolvane_cli::Args words;
  for (int i = 1; i < argc; ++i) words.push_back(kernel::WideToUtf8(argv[i]));
  // The demo's children are this program in a role of their own (there is no fork).
  if (!words.empty() && words[0] == tolvane_cli::kDemoChildWord)
    return tolvane_cli::RunDemoChild(tolvane_cli::Args(words.begin() + 1, words.end()));
  if (argc == 3 && std::wstring(argv[1]) == tolvane_cli::kTraceChildWord)
    return tolvane_cli::RunTraceChild(words[1]);
  return tolvane_cli::RunProgram(words);
}
