// The program's entry, per system: it readies the process (signals, standard streams) and hands
// the command line's words to RunProgram, in the encoding paths take (file_system.h).
#pragma once

#include "commands.h"

namespace tolvane_cli {

// Parses and runs the command line's words (without the program's name); the exit status.
int RunProgram(const Args& words);

}  // namespace tolvane_cli
