// What libkorvil_attach.so gives a program besides its interface: the switch that says whether
// it attaches the process from TOLVANE_TRACE when it is loaded.
//
// Loaded into a process (linked, or preloaded with LD_PRELOAD into a host that knows nothing of
// tracing), the library attaches to the shared buffer that TOLVANE_TRACE names before the
// program's own start-up runs. A program that attaches by itself, when and how it chooses
// (a viewer that must stay out of the buffers it watches, a test with its own options), says
// so once, at namespace scope in one of its source files:
//
//   KORVIL_ATTACH_BY_PROGRAM();
#pragma once

#define KORVIL_ATTACH_EXPORT __attribute__((visibility("default")))

extern "C" {
// True unless the program defines it as false (KORVIL_ATTACH_BY_PROGRAM): the program's own
// definition stands in for the library's.
KORVIL_ATTACH_EXPORT extern const bool korvil_attach_on_load;
}

#define KORVIL_ATTACH_BY_PROGRAM() \
  extern "C" KORVIL_ATTACH_EXPORT const bool korvil_attach_on_load = false
