#include "test_support/own_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace tolvane::test {

bool RanInOwnProcess() {
  if (!korvil_attach::IsAttached()) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  char program[] = "/proc/self/exe";
  std::string filterArgument = filter;
  char* arguments[] = {program, filterArgument.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program, nullptr, nullptr, arguments, environ);
  EXPECT_EQ(spawned, 0) << "could not run the case in a process of its own";
  if (spawned != 0) return true;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the case failed in its own process (its output is above)";
  return true;
}

}  // namespace tolvane::test
