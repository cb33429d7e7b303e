// The roles this program plays as a child of the demo on Windows, where a child can't be forked
// from the demo: started as `tolvane.exe --demo-child ROLE PARENT [FILE]`, it waits until its
// parent process ends or it is stopped, and with the role "hold" it first opens FILE without
// delete sharing and says so with a byte on its standard output.
#pragma once

#include <boost/filesystem/path.hpp>

#include "commands.h"

namespace tolvane_cli {

constexpr const char* kDemoChildWord = "--demo-child";

// The role of `words` (what follows kDemoChildWord); its exit status.
int RunDemoChild(const Args& words);

// This program's executable file.
boost::filesystem::path ThisProgram();

}  // namespace tolvane_cli
