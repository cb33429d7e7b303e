// The role this program plays for `trace run` on Windows, where the process that makes a buffer
// can't be forked: started as `tolvane.exe --trace-maker NAME`, it attaches to (and so makes) the
// buffer NAME, says "made" on its standard output and leaves once its standard input ends.
#pragma once

#include <string>

namespace tolvane_cli {

constexpr const wchar_t* kTraceChildWord = L"--trace-maker";

// The role; its exit status.
int RunTraceChild(const std::string& name);

}  // namespace tolvane_cli
