// The instance number of the process, the same on every platform: a named mutex per number and
// process name, through the kernel layer.
#pragma once

#include "korvil/korvil_instance.h"

// Takes the lowest instance number whose mutex does not exist yet, for `instance.processName`.
// The mutex is kept until korvil_give_back_instance_number, so the number stays this process's;
// when every number is taken the instance is left as it is.
void korvil_reserve_instance_number(KorvilInstance& instance);

// Closes the mutex of the number, so that another process may take it.
void korvil_give_back_instance_number(KorvilInstance& instance);
