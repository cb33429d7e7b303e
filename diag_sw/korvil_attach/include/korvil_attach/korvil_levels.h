// Levels of a shared buffer's labels, changed from outside its processes: every process's gate
// reads the label's level byte in the buffer, so a change is seen at its next point.
#pragma once

#include <string>

#include "korvil_attach/korvil_shared.h"

namespace korvil_attach {

enum class LevelChange {
  kSet,      // the label's entries (every channel) took the level
  kPreset,   // no module has registered the label: it waits with the level
  kRefused,  // error says why
};

// Sets `label`'s level in the buffer, under the buffer's module lock. A label no module has
// registered yet is entered with a name whose own level is unset, so the module that registers
// it later starts with `level`.
LevelChange SetLabelLevel(Mapping& mapping, const std::string& label, unsigned level,
                          std::string& error);

}  // namespace korvil_attach
