// The commands of the tolvane program; each answers the process's exit status.
#pragma once

namespace tolvane_cli {

int PrintPaths();
int RunDemo();

}  // namespace tolvane_cli
