// A thread's attach to the trace instance happens on its first call into the facility: every
// entry point of the facility starts with korvil_enter_thread(). Whether the thread is attached
// is part of its trace state (korvil_thread_state.h), read without a call on every platform.
#pragma once

#include "korvil_internal/korvil_thread_state.h"

void korvil_attach_thread();

inline void korvil_enter_thread() {
  if (__builtin_expect(!korvil::detail::ThreadAttached(), 0)) korvil_attach_thread();
}
