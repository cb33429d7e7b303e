/*
 * Keeps the thread slots as bits of one mask.
 */
#include "korvil_thread_slots.h"

unsigned korvil_take_thread_slot(std::uint64_t& slots) {
  // A full mask would pass 0 to __builtin_ctzll, whose result is then undefined.
  if (slots == ~std::uint64_t{0}) return 0;
  const unsigned bit = static_cast<unsigned>(__builtin_ctzll(~slots));
  slots |= std::uint64_t{1} << bit;
  return bit + 1;
}

void korvil_free_thread_slot(std::uint64_t& slots, unsigned slot) {
  slots &= ~(std::uint64_t{1} << (slot - 1));
}
