// Named mutexes are the system's own here: a name is taken while any handle to it is open, in
// this process or another, and free again once the last one closes.
#include "kernel/named_mutex.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::string UniqueName(const char* what) {
  return std::string("KorvilDLL.InstID.tolvane-test-") + what + "-" +
         std::to_string(::GetCurrentProcessId()) + "_01";
}

TEST(NamedMutexWindows, CreatedOnceUntilClosed) {
  const std::string name = UniqueName("once");
  kernel::NamedMutexHandle first = nullptr;
  ASSERT_EQ(kernel::CreateMutexA(name.c_str(), &first), kernel::NamedMutexStatus::kCreated);
  ASSERT_NE(first, nullptr);
  kernel::NamedMutexHandle second = reinterpret_cast<kernel::NamedMutexHandle>(1);
  EXPECT_EQ(kernel::CreateMutexA(name.c_str(), &second), kernel::NamedMutexStatus::kExisted);
  EXPECT_EQ(second, nullptr);
  kernel::CloseHandle(first);
  ASSERT_EQ(kernel::CreateMutexA(name.c_str(), &second), kernel::NamedMutexStatus::kCreated);
  kernel::CloseHandle(second);
  kernel::CloseHandle(nullptr);
}

TEST(NamedMutexWindows, NameLivesWhileAnyProcessHoldsAHandle) {
  const std::string name = UniqueName("held");
  kernel::NamedMutexHandle mine = nullptr;
  ASSERT_EQ(kernel::CreateMutexA(name.c_str(), &mine), kernel::NamedMutexStatus::kCreated);

  // A second process, kept from running, gets a handle of its own to the mutex.
  wchar_t self[MAX_PATH];
  ASSERT_NE(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &child));
  HANDLE theirs = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), mine, child.hProcess, &theirs, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));

  // Ours closed, theirs keeps the name taken.
  kernel::CloseHandle(mine);
  kernel::NamedMutexHandle again = nullptr;
  EXPECT_EQ(kernel::CreateMutexA(name.c_str(), &again), kernel::NamedMutexStatus::kExisted);

  // The process ends, and with it its handle: the name is free.
  ::TerminateProcess(child.hProcess, 0);
  ASSERT_EQ(::WaitForSingleObject(child.hProcess, 10000), 0u);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  EXPECT_EQ(kernel::CreateMutexA(name.c_str(), &again), kernel::NamedMutexStatus::kCreated);
  kernel::CloseHandle(again);
}

TEST(NamedMutexWindows, NamesThatPickANamespaceOrNoneAreRefused) {
  const std::string tooLong(kernel::NAMED_MUTEX_NAME_MAX + 1, 'm');
  const char* refused[] = {"", ".", "..", "Global\\KorvilDLL.InstID.x_01", "a/b", tooLong.c_str()};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    kernel::NamedMutexHandle handle = reinterpret_cast<kernel::NamedMutexHandle>(1);
    EXPECT_EQ(kernel::CreateMutexA(name, &handle), kernel::NamedMutexStatus::kFailed);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_EQ(kernel::CreateMutexA(nullptr, nullptr), kernel::NamedMutexStatus::kFailed);
  // No folder holds them.
  EXPECT_EQ(kernel::NamedMutexDirectory(), "");
}

}  // namespace
