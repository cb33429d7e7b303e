// Cases that need trace tables of their own (registration writes into static records for good,
// and a process attaches once) run as a process of their own. Under CTest every case is one
// already; in a direct run of a test program, the first such case runs in place and each later
// one runs the program again, filtered to that case, and takes its result.
//
//   TEST(Registration, FullLabelTable) {
//     korvil_attach::Options options;
//     options.labels = 5;
//     TOLVANE_ATTACH_IN_OWN_PROCESS(options);
//     ...
//   }
#pragma once

#include <gtest/gtest.h>

#include "korvil_attach/korvil_attach.h"

namespace tolvane::test {

// True when the current case has been run (and judged) in a child process; false when the caller
// is to run it here, as this process is not attached yet.
bool RanInOwnProcess();

}  // namespace tolvane::test

#define TOLVANE_ATTACH_IN_OWN_PROCESS(options)      \
  do {                                              \
    if (::tolvane::test::RanInOwnProcess()) return; \
    ASSERT_TRUE(::korvil_attach::Attach(options));  \
  } while (0)
