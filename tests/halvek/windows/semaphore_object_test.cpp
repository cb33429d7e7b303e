// Named semaphores on Windows are the system's: counted up to the client count, opened by name
// from anywhere while any handle to them is open.
#include "halvek/QelSemaphoreObject.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::wstring UniqueName(const wchar_t* what) {
  return std::wstring(L"tolvane-test-sem-") + what + L"-" +
         std::to_wstring(::GetCurrentProcessId());
}

TEST(SemaphoreObjectWindows, CountsUpToTheClientCountAndTimesOut) {
  CQelSemaphoreObject semaphore(2, 1, UniqueName(L"count"));
  ASSERT_TRUE(semaphore.IsValid());
  EXPECT_TRUE(semaphore.IsCreator());
  EXPECT_TRUE(semaphore.Lock(0));
  EXPECT_FALSE(semaphore.Lock(0));
  const DWORD before = ::GetTickCount();
  EXPECT_FALSE(semaphore.Lock(50));
  EXPECT_GE(::GetTickCount() - before, 40u);
  EXPECT_TRUE(semaphore.Unlock());
  EXPECT_TRUE(semaphore.Unlock());
  // Above the client count the system refuses.
  EXPECT_FALSE(semaphore.Unlock());
  EXPECT_TRUE(semaphore.Lock(QEL_INFINITE));
}

TEST(SemaphoreObjectWindows, NameLivesWhileAnyHandleIsOpen) {
  const std::wstring name = UniqueName(L"life");
  auto creator = std::make_unique<CQelSemaphoreObject>(1, 1, name);
  ASSERT_TRUE(creator->IsCreator());
  CQelSemaphoreObject second(1, 0, name);  // exists: opened, its count left as it is
  EXPECT_TRUE(second.IsValid());
  EXPECT_FALSE(second.IsCreator());
  CQelSemaphoreObject opener(name, SYNCHRONIZE | SEMAPHORE_MODIFY_STATE);
  ASSERT_TRUE(opener.IsValid());
  EXPECT_TRUE(opener.Lock(0));  // the creator's count of 1
  EXPECT_FALSE(second.Lock(0));
  creator.reset();
  // The creator's end removes nothing while others hold it.
  CQelSemaphoreObject later(name, SYNCHRONIZE);
  EXPECT_TRUE(later.IsValid());
}

TEST(SemaphoreObjectWindows, BadCountsAndNamesGiveInvalidObjects) {
  const struct {
    int clients, initial;
    std::wstring name;
  } cases[] = {
      {-1, 0, UniqueName(L"negative")},
      {1, 2, UniqueName(L"above")},
      {1, -1, UniqueName(L"initial")},
      {1, 0, L""},  // would be an unnamed semaphore nobody else can open
  };
  for (const auto& c : cases) {
    CQelSemaphoreObject semaphore(c.clients, c.initial, c.name);
    EXPECT_FALSE(semaphore.IsValid());
    EXPECT_FALSE(semaphore.Lock(0));
    EXPECT_FALSE(semaphore.Unlock());
  }
  EXPECT_FALSE(CQelSemaphoreObject(UniqueName(L"none"), SYNCHRONIZE).IsValid());
  EXPECT_FALSE(CQelSemaphoreObject(L"", SYNCHRONIZE).IsValid());
}

}  // namespace
