// A case in a process of its own on Windows: this program again, filtered to the case.
#include <windows.h>

#include <string>

#include "test_support/own_process.h"

namespace tolvane::test {

// False only while this process is unattached, so that the caller runs the case itself. Each later
// return is true, even after a failure, which the expectations have recorded by then.
bool RanInOwnProcess() {
  if (!korvil_attach::IsAttached()) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  wchar_t program[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  EXPECT_TRUE(length > 0 && length < MAX_PATH) << "could not name this program";
  // A length of MAX_PATH means the path was cut off and would name the wrong program.
  if (length == 0 || length >= MAX_PATH) return true;
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  // The quotes keep a path with spaces together as one argument.
  std::wstring line = L"\"" + std::wstring(program) + L"\" --gtest_filter=" +
                      std::wstring(filter.begin(), filter.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, hence the mutable buffer.
  const bool started = ::CreateProcessW(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process) != 0;
  EXPECT_TRUE(started) << "could not run the case in a process of its own";
  if (!started) return true;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  // Starts as a failure, so an exit code that cannot be read does not pass.
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u) << "the case failed in its own process (its output is above)";
  return true;
}

}  // namespace tolvane::test
