// The thread slots of the instance as a mask, the same on every platform: bit n set is slot n + 1
// taken; slot 0 is a thread without a slot of its own. The caller holds the slot lock.
#pragma once

#include <cstdint>

// Takes the lowest free slot and returns it, or 0 when all are taken.
unsigned korvil_take_thread_slot(std::uint64_t& slots);

// Gives back `slot`, which is not 0.
void korvil_free_thread_slot(std::uint64_t& slots, unsigned slot);
