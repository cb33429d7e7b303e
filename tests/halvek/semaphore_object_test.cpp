#include "halvek/QelSemaphoreObject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "kernel/named_mutex.h"

#include "test_support/child_process.h"
#include "test_support/ipc_names.h"
#include "test_support/scratch.h"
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

bool LockFileExists(const std::wstring& name) {
  struct stat status;
  return stat((kernel::NamedMutexDirectory() + "/tolvane-sem/" + Narrow(name)).c_str(), &status) ==
         0;
}

// The name lives while any object holds it, whichever made it: the creating object's end leaves
// it to the objects that opened it (a process that starts again opens it by name), and the last
// one to go removes it and its lock file. A forked child's copies never remove it.
TEST(SemaphoreObject, TheNameLivesUntilTheLastObjectGoes) {
  const std::wstring name = UniqueIpcName("lifetime");
  auto created = std::make_unique<CQelSemaphoreObject>(1, 1, name);
  auto opened = std::make_unique<CQelSemaphoreObject>(name, QEL_INFINITE);
  ASSERT_TRUE(created->IsValid());
  ASSERT_TRUE(opened->IsValid());
  { CQelSemaphoreObject briefly(name, QEL_INFINITE); }
  EXPECT_TRUE(SemaphoreFileExists(name)) << "an object that goes while others hold it leaves it";
  EXPECT_EQ(tolvane::test::RunInChild([&] {
              created.reset();
              opened.reset();
              return 0;
            }),
            0);
  EXPECT_TRUE(SemaphoreFileExists(name)) << "a forked child leaves it to its parent";

  created.reset();
  EXPECT_TRUE(SemaphoreFileExists(name)) << "the opening object still holds it";
  EXPECT_TRUE(opened->Lock(0));
  auto again = std::make_unique<CQelSemaphoreObject>(name, QEL_INFINITE);
  EXPECT_TRUE(again->IsValid()) << "opened again by name";
  EXPECT_TRUE(again->Unlock());
  opened.reset();
  EXPECT_TRUE(SemaphoreFileExists(name));
  again.reset();
  EXPECT_FALSE(SemaphoreFileExists(name)) << "the last object removes it";
  EXPECT_FALSE(LockFileExists(name));
  EXPECT_FALSE(CQelSemaphoreObject(name, QEL_INFINITE).IsValid());
}

// Without a runtime directory for the lock files no share in a name can be taken: nothing is made
// or opened, rather than a name that would vanish under its other users.
TEST(SemaphoreObject, WithoutARuntimeDirectoryNothingIsMadeOrOpened) {
  const std::wstring name = UniqueIpcName("nowhere");
  CQelSemaphoreObject held(1, 1, name);
  ASSERT_TRUE(held.IsValid());
  // Neither the runtime directory nor a fallback under /proc can be used.
  const tolvane::test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const tolvane::test::ScopedEnv temp("TMPDIR", "/proc");
  EXPECT_FALSE(CQelSemaphoreObject(name, QEL_INFINITE).IsValid());
  const std::wstring other = UniqueIpcName("nowhere");
  EXPECT_FALSE(CQelSemaphoreObject(1, 1, other).IsValid());
  EXPECT_FALSE(SemaphoreFileExists(other));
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

// A FIFO of the semaphore's name in the shared folder, which anybody may write into: no
// semaphore. Neither constructor waits for a writer at its other end; both refuse it at once.
TEST(SemaphoreObject, AFifoOfItsNameIsRefusedWithoutWaiting) {
  const std::wstring name = UniqueIpcName("fifo");
  const std::string fifo = "/dev/shm/sem." + Narrow(name);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(tolvane::test::RunInChild([&] {
              alarm(10);  // a wait for a writer ends the child with SIGALRM
              if (CQelSemaphoreObject(name, QEL_INFINITE).IsValid()) return 1;
              if (CQelSemaphoreObject(1, 1, name).IsValid()) return 2;
              return 0;
            }),
            0);
  struct stat st;
  EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "not ours to remove";
  unlink(fifo.c_str());
}
}  // namespace
