// The trace instance taking its number's lock file while the system refuses: a full disk
// (ENOSPC) or a process out of descriptors (EMFILE), on the lock file or on the runtime folder.
// The process runs on: with no number when every lock file is refused, with the next number when
// only the first one is, and in the private fallback folder when the runtime folder is refused.
// Nothing is left locked, so the next process takes number 1.
#include <errno.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "probe_report.h"
#include "test_support/child_process.h"
#include "test_support/scratch.h"

namespace {

using korvil_test::ReadReport;
using tolvane::test::Child;
using tolvane::test::TempDir;

TEST(InstanceLockFaults, RefusedLockFileLeavesTheProcessRunningAndTheNumberFree) {
  TempDir runtime;
  TempDir temp;  // where the private fallback folder goes
  const struct {
    const char* what;
    const char* path;  // "" for the runtime folder itself
    int error;
    const char* count;
    const char* instance;
  } cases[] = {
      {"lock file, disk full", "KorvilDLL.InstID", ENOSPC, "", "0"},
      {"lock file, no descriptor left", "KorvilDLL.InstID", EMFILE, "", "0"},
      {"runtime folder, no descriptor left", "", EMFILE, "", "1"},
      {"first lock file only, disk full", "KorvilDLL.InstID", ENOSPC, "1", "2"},
      {"first lock file only, no descriptor left", "KorvilDLL.InstID", EMFILE, "1", "2"},
  };
  int injected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> environment = {
        {"XDG_RUNTIME_DIR", runtime.path()},
        {"TMPDIR", temp.path()},
        {"LD_PRELOAD", KORVIL_OPEN_FAULT_SHIM},
        {"TOLVANE_FAULT_PATH", c.path[0] != '\0' ? c.path : runtime.path()},
        {"TOLVANE_FAULT_ERRNO", std::to_string(c.error)},
        {"TOLVANE_FAULT_COUNT", c.count},
        // The sanitizer runtimes want to come first; the shim sits before them.
        {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    Child faulty(KORVIL_PROBE_FILE, {"once"}, environment);
    const auto report = ReadReport(faulty);
    EXPECT_EQ(report.count("instance") != 0 ? report.at("instance") : "none", c.instance);
    EXPECT_EQ(faulty.Wait(), 0) << "the process runs on and ends well";
    ++injected;
    // Nothing stays locked: a process without faults takes the lowest number.
    Child next(KORVIL_PROBE_FILE, {"once"}, {{"XDG_RUNTIME_DIR", runtime.path()}});
    EXPECT_EQ(ReadReport(next)["instance"], "1");
    EXPECT_EQ(next.Wait(), 0);
  }
  std::printf("%d processes started with a refused open\n", injected);
}

}  // namespace
