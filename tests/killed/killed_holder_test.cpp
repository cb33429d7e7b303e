// Processes killed (SIGKILL) while they hold something shared: a semaphore's count, a mapped
// shared memory, a trace lock in mutex mode. The next process opens the object again and uses
// it. (A killed process that held an instance number is in korvil_instance_test.)
//
// A killed process keeps no name alive: its share in the name goes with it.
//
// What POSIX can't give back: a count of a named semaphore taken by a process that is killed
// stays taken. The semaphore itself opens and works again, with one count less.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brunsel/VCShmHeader.h"
#include "brunsel/VCShmHelper.h"
#include "halvek/QelSemaphoreObject.h"
#include "halvek/QelWinAPIWrapper.h"
#include "korvil/korvil_lock.h"
#include "test_support/ipc_names.h"
#include "test_support/own_process.h"

namespace {

using tolvane::test::UniqueIpcName;

// A forked child that does `body`, tells the parent, and waits to be killed; the parent kills
// it once told. True when the child got that far and died of the signal.
bool KillWhileHolding(const std::function<bool()>& body) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const char said = body() ? 'y' : 'n';
    (void)!write(ready[1], &said, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char said = 0;
  const bool told = read(ready[0], &said, 1) == 1 && said == 'y';
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return told && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(KilledHolder, SemaphoreOpensAgainButTheKilledProcessCountStaysTaken) {
  const std::wstring name = UniqueIpcName("sem");
  CQelSemaphoreObject maker(2, 2, name);
  ASSERT_TRUE(maker.IsValid());
  ASSERT_TRUE(KillWhileHolding([&] {
    CQelSemaphoreObject user(name, 0);
    return user.IsValid() && user.Lock(1000);
  }));
  CQelSemaphoreObject next(name, 0);
  ASSERT_TRUE(next.IsValid()) << "the name opens again";
  EXPECT_TRUE(next.Lock(100)) << "the count the killed process did not hold";
  EXPECT_FALSE(next.Lock(100)) << "POSIX gives the killed process's count back to nobody";
  EXPECT_TRUE(next.Unlock());
  EXPECT_TRUE(next.Lock(100));
  EXPECT_TRUE(next.Unlock());
}

TEST(KilledHolder, SharedMemoryMappedByAKilledProcessKeepsWhatItWroteAndOpensAgain) {
  const std::wstring name = UniqueIpcName("shm");
  CVCShmHeader maker(std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
  ASSERT_TRUE(maker.CreateSharedMemoryWithHeader(name, 256));
  const char written[] = "written before the kill";
  ASSERT_TRUE(KillWhileHolding([&] {
    CVCShmHeader user(std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
    return user.OpenSharedMemoryWithHeader(name) && user.SetPayloadMem(written, sizeof written);
  }));
  CVCShmHeader next(std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
  ASSERT_TRUE(next.OpenSharedMemoryWithHeader(name));
  ASSERT_NE(next.GetPayloadPointer(), nullptr);
  EXPECT_STREQ(static_cast<const char*>(next.GetPayloadPointer()), written);
  const char again[] = "and again after it";
  EXPECT_TRUE(next.SetPayloadMem(again, sizeof again));
}

// A killed process's share in a name goes with it: it keeps no name alive. Its maker killed, a
// semaphore and a section open again, and go when the next process, their last holder, lets
// them go.
TEST(KilledHolder, AKilledMakerKeepsNoNameAlive) {
  const std::wstring semaphore = UniqueIpcName("sem"), section = UniqueIpcName("shm");
  ASSERT_TRUE(KillWhileHolding([&] {
    // Never destroyed: the kill ends them.
    auto* madeSemaphore = new CQelSemaphoreObject(1, 1, semaphore);
    auto* madeSection =
        new CVCShmHeader(std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
    return madeSemaphore->IsValid() && madeSection->CreateSharedMemoryWithHeader(section, 64);
  }));
  {
    CQelSemaphoreObject next(semaphore, 0);
    EXPECT_TRUE(next.IsValid());
    CVCShmHeader nextSection(std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
    EXPECT_TRUE(nextSection.OpenSharedMemoryWithHeader(section));
  }
  EXPECT_EQ(tolvane::test::IpcObjectsWithTag(tolvane::test::Narrow(semaphore)),
            std::vector<std::string>{});
  EXPECT_EQ(tolvane::test::IpcObjectsWithTag(tolvane::test::Narrow(section)),
            std::vector<std::string>{});
}

TEST(KilledHolder, TraceLockInMutexModeOfAKilledProcessIsHandedOver) {
  korvil_attach::Options options;
  options.mutexMode = true;
  TOLVANE_ATTACH_IN_OWN_PROCESS(options);
  for (unsigned lock : {KORVIL_LOCK_STRINGS, KORVIL_LOCK_MODULES, KORVIL_LOCK_POINTS,
                        KORVIL_LOCK_CAPTURE, KORVIL_LOCK_TEXT_POOL}) {
    SCOPED_TRACE(lock);
    ASSERT_TRUE(KillWhileHolding([lock] {
      korvil_lock(lock);
      return true;
    }));
    korvil_lock(lock);  // would wait for ever on a lock that was not handed over
    korvil_unlock(lock);
    korvil_lock(lock);
    korvil_unlock(lock);
  }
}

}  // namespace
