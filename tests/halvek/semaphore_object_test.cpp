#include "halvek/QelSemaphoreObject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "test_support/child_process.h"
#include "test_support/ipc_names.h"
#include "test_support/squatted_objects.h"

namespace {

using tolvane::test::IpcObjectsWithTag;
using tolvane::test::kSquatters;
using tolvane::test::Narrow;
using tolvane::test::UniqueIpcName;

bool SemaphoreFileExists(const std::wstring& name) {
  struct stat status;
  return stat(("/dev/shm/sem." + Narrow(name)).c_str(), &status) == 0;
}

TEST(SemaphoreObject, CountsAcrossObjectsOfOneName) {
  const std::wstring name = UniqueIpcName("count");
  CQelSemaphoreObject created(2, 1, name);
  ASSERT_TRUE(created.IsValid());
  EXPECT_TRUE(created.IsCreator());
  CQelSemaphoreObject opened(name, QEL_INFINITE);
  ASSERT_TRUE(opened.IsValid());
  EXPECT_FALSE(opened.IsCreator());
  EXPECT_TRUE(opened.Lock(0));
  EXPECT_FALSE(created.Lock(0)) << "the one count is taken";
  EXPECT_TRUE(opened.Unlock());
  EXPECT_TRUE(created.Lock(QEL_INFINITE));
  EXPECT_TRUE(created.Unlock());

  // A second creating object opens the existing semaphore and leaves its count alone.
  CQelSemaphoreObject again(2, 0, name);
  ASSERT_TRUE(again.IsValid());
  EXPECT_FALSE(again.IsCreator());
  EXPECT_TRUE(again.Lock(0));
}

TEST(SemaphoreObject, LockTimesOut) {
  CQelSemaphoreObject semaphore(1, 0, UniqueIpcName("timeout"));
  ASSERT_TRUE(semaphore.IsValid());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(semaphore.Lock(60));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_FALSE(semaphore.Lock(0));
}

TEST(SemaphoreObject, RefusedNamesAndCountsGiveInvalidObjects) {
  const std::wstring tag = UniqueIpcName("");
  const struct {
    const char* what;
    std::wstring name;
  } names[] = {
      {"empty", L""},
      {"a slash", tag + L"a/b"},
      {"a leading slash", L"/" + tag},
      {"dot", L"."},
      {"dot dot", L".."},
      {"a NUL", tag + std::wstring(L"a\0b", 3)},
      {"a lone surrogate", tag + L"\xD800"},
      {"252 bytes", tag + std::wstring(252 - tag.size(), L'n')},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.what);
    CQelSemaphoreObject created(1, 1, n.name);
    EXPECT_FALSE(created.IsValid());
    EXPECT_FALSE(created.Lock(0));
    EXPECT_FALSE(created.Unlock());
    EXPECT_FALSE(CQelSemaphoreObject(n.name, QEL_INFINITE).IsValid());
  }
  EXPECT_EQ(IpcObjectsWithTag(Narrow(tag)), std::vector<std::string>{});

  const std::wstring longest = tag + std::wstring(251 - tag.size(), L'n');
  EXPECT_TRUE(CQelSemaphoreObject(1, 1, longest).IsValid());
  EXPECT_TRUE(CQelSemaphoreObject(1, 1, tag + L"Achse-\u00C4").IsValid());

  const struct { int client, initial; } counts[] = {{-1, 0}, {1, -1}, {1, 2}, {INT32_MIN, 0}};
  for (const auto& c : counts) {
    SCOPED_TRACE(std::to_string(c.client) + ", " + std::to_string(c.initial));
    const std::wstring name = UniqueIpcName("counts");
    EXPECT_FALSE(CQelSemaphoreObject(c.client, c.initial, name).IsValid());
    EXPECT_FALSE(SemaphoreFileExists(name));
  }
}

TEST(SemaphoreObject, OpeningANameThatDoesNotExistGivesAnInvalidObject) {
  CQelSemaphoreObject opened(UniqueIpcName("absent"), QEL_INFINITE);
  EXPECT_FALSE(opened.IsValid());
  EXPECT_FALSE(opened.Lock(QEL_INFINITE));
}

TEST(SemaphoreObject, TheCreatingObjectRemovesTheName) {
  const std::wstring name = UniqueIpcName("owner");
  {
    CQelSemaphoreObject created(1, 1, name);
    { CQelSemaphoreObject opened(name, QEL_INFINITE); }
    EXPECT_TRUE(SemaphoreFileExists(name)) << "an opening object leaves the name";
    CQelSemaphoreObject opened(name, QEL_INFINITE);
    ASSERT_TRUE(opened.IsValid());
    {
      // A forked child's copy of the creating object leaves the name to its parent.
      EXPECT_EQ(tolvane::test::RunInChild([&] {
                  created.~CQelSemaphoreObject();
                  return 0;
                }),
                0);
      EXPECT_TRUE(SemaphoreFileExists(name));
    }
  }
  EXPECT_FALSE(SemaphoreFileExists(name));
  EXPECT_FALSE(CQelSemaphoreObject(name, QEL_INFINITE).IsValid());
}

// A semaphore of the name that another user made, or that others may change, is not the
// controller's: both constructors refuse it (the creating one would otherwise keep its count).
TEST(SemaphoreObject, ASemaphoreThatIsNotOursIsRefused) {
  tolvane::test::RootOnlyCases rootOnly;
  for (const auto& squatter : kSquatters) {
    if (!rootOnly.Runs(squatter.what, squatter.needsRoot)) continue;
    SCOPED_TRACE(squatter.what);
    const std::wstring name = UniqueIpcName("squatted");
    ASSERT_TRUE(tolvane::test::SquatSemaphore(name, squatter));
    {
      CQelSemaphoreObject opened(name, QEL_INFINITE);
      EXPECT_EQ(opened.IsValid(), squatter.accepted);
      CQelSemaphoreObject created(1, 1, name);
      EXPECT_EQ(created.IsValid(), squatter.accepted);
      EXPECT_FALSE(created.IsCreator());
    }
    tolvane::test::RemoveSquattedSemaphore(name);
  }
  TOLVANE_SKIP_IF_LEFT_OUT(rootOnly);
}

}  // namespace
