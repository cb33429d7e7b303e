// The samples that ship in tools/tolvane/samples/, built into the program so that the demo
// needs no installed file.
#pragma once

namespace tolvane_cli {

extern const char kSampleNcuConfig[];    // NCUConfig.ini
extern const char kSampleCommandsXml[];  // commands.xml

}  // namespace tolvane_cli
