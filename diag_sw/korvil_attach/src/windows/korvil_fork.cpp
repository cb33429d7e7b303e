// Windows has no fork: nothing is handed on to a child, so there is nothing to install.
#include "korvil_fork.h"

namespace korvil_attach::detail {

void InstallForkHandlers() {}

}  // namespace korvil_attach::detail
