// The work of process detach, called by the start-up callback.
#pragma once

// Writes the exit points, stops an attach step's trace thread and leaves the shared blocks.
void korvil_exit_sequence();
