// A thread's attach to the trace instance happens on its first call into the facility: every
// entry point of the facility starts with korvil_enter_thread(). The flag lives in static TLS
// so that the check is one load from the thread pointer.
#pragma once

extern __thread bool korvil_thread_attached __attribute__((tls_model("initial-exec")));

void korvil_attach_thread();

inline void korvil_enter_thread() {
  if (__builtin_expect(!korvil_thread_attached, 0)) korvil_attach_thread();
}
