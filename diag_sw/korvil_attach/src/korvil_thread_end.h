// A call when the calling thread ends: the ring gives the thread's segment back through it.
#pragma once

namespace korvil_attach::detail {

// `end` runs when the calling thread ends; arming again replaces it.
void ArmThreadEnd(void (*end)());

}  // namespace korvil_attach::detail
