/*
 * Runs a case in place while the process is unattached; once it is attached, starts the same
 * executable again, filtered to the current case, and turns its exit status into an expectation.
 */
#include "test_support/own_process.h"

#include <sys/wait.h>

#include <string>

#include "test_support/child_process.h"

namespace tolvane::test {

bool RanInOwnProcess() {
  if (!korvil_attach::IsAttached()) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  Child child("/proc/self/exe", {filter}, {}, ChildStreams::kInherited);
  EXPECT_TRUE(child.started()) << "could not run the case in a process of its own";
  // True although nothing ran: the failure is recorded, and the caller must not go on in an
  // attached process.
  if (!child.started()) return true;
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the case failed in its own process (its output is above)";
  return true;
}

}  // namespace tolvane::test
