/*
 * Checks that korvil's locks exclude and recover across processes once the buffer is attached in
 * mutex mode, and that two processes can register into the same tables. Each test attaches first
 * and then starts a child that works on the same buffer and locks. The order of steps comes from
 * one-byte pipe reads, or from waiting for the child to end. The child's exit code is checked as
 * well, since a failure over there would not show in the parent by itself.
 */
#include "korvil/korvil_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "korvil/korvil_instance.h"
#include "korvil/korvil_state.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "test_support/child_process.h"
#include "test_support/own_process.h"

namespace {

using ::testing::ElementsAre;
using tolvane::test::Child;

// Mutex mode is set up by attaching, which a process does once.
#define ATTACH_MUTEX_MODE()       \
  korvil_attach::Options options; \
  options.mutexMode = true;       \
  TOLVANE_ATTACH_IN_OWN_PROCESS(options)

// Tells the parent, through the pipe end `ready`, that the child has done its first step.
void SayReady(int ready) { (void)!write(ready, "x", 1); }

TEST(KorvilLock, MutexModeLockHeldByAnotherProcessBlocksUntilReleased) {
  ATTACH_MUTEX_MODE();
  ASSERT_NE(korvil_instance.useMutexes, 0);
  int pipeEnds[2];
  int releasing[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(pipe(releasing), 0);
  const int releasingEnd = releasing[1];
  const int ready = pipeEnds[1];
  Child child([ready, releasingEnd] {
    korvil_lock(KORVIL_LOCK_POINTS);
    SayReady(ready);
    // Keeps the lock held while the parent arrives at its own korvil_lock and blocks. Without the
    // pause the child could release first and nothing would be contended.
    usleep(300 * 1000);
    // Said before the release: whoever gets the lock afterwards finds this byte waiting.
    (void)!write(releasingEnd, "r", 1);
    korvil_unlock(KORVIL_LOCK_POINTS);
  });
  char signal = 0;
  ASSERT_EQ(read(pipeEnds[0], &signal, 1), 1);
  korvil_lock(KORVIL_LOCK_POINTS);
  pollfd released = {releasing[0], POLLIN, 0};
  // Timeout 0 reports just what is in the pipe already. A poll that waited would also see a byte
  // sent later, and could not tell whether the lock had really held the parent back.
  const int readable = poll(&released, 1, 0);
  korvil_unlock(KORVIL_LOCK_POINTS);
  EXPECT_EQ(readable, 1) << "the lock was had before the other process released it";
  EXPECT_EQ(child.Wait(), 0);
}

TEST(KorvilLock, MutexModeLockOfAProcessThatEndedIsHandedOver) {
  ATTACH_MUTEX_MODE();
  Child child([] {
    korvil_lock(KORVIL_LOCK_MODULES);  // and ends without releasing it
  });
  // The owner has to be gone before the next lock call, so that the parent meets an abandoned
  // mutex and not one that is merely busy.
  EXPECT_EQ(child.Wait(), 0);
  korvil_lock(KORVIL_LOCK_MODULES);
  korvil_unlock(KORVIL_LOCK_MODULES);
  korvil_lock(KORVIL_LOCK_MODULES);  // consistent again, not just handed over once
  korvil_unlock(KORVIL_LOCK_MODULES);
}

TEST(KorvilLock, ProcessesSharingABufferRegisterIntoOneTable) {
  ATTACH_MUTEX_MODE();
  const auto mark = korvil_attach::MarkNow();
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int ready = pipeEnds[1];
  Child child([ready] {
    static KorvilSourceFile file{nullptr, 0};
    static KorvilModule module{&file, "shared_label", korvil_default_levels, 0, KORVIL_LEVEL_INF,
                               1,     &module};
    static KorvilTracePoint point{&module, "child/side.cpp", KorvilMessage("child %d"), 0, 5,
                                  4,       KORVIL_LEVEL_WRN, KORVIL_KIND_FIXED_TEXT};
    korvil_trace(&point, 0, 77u);
    SayReady(ready);
  });
  char signal = 0;
  ASSERT_EQ(read(pipeEnds[0], &signal, 1), 1);
  EXPECT_EQ(child.Wait(), 0);
  KorvilSourceFile file{nullptr, 0};
  KorvilModule module{&file, "shared_label", korvil_default_levels, 0, KORVIL_LEVEL_INF,
                      1,     &module};
  KorvilTracePoint point{&module, "parent/side.cpp", KorvilMessage("parent"), 0, 6,
                         0,       KORVIL_LEVEL_WRN,  KORVIL_KIND_FIXED_TEXT};
  // Sampled after the child has ended, so the count already includes shared_label and the parent's
  // registration must leave it as it is.
  const std::uint16_t labels = korvil_state.header->labelCount;
  korvil_trace(&point, 0);
  EXPECT_EQ(korvil_state.header->labelCount, labels) << "the child's label is reused";
  EXPECT_THAT(korvil_attach::LinesSince(mark), ElementsAre("WRN shared_label side.cpp:5 child 77",
                                                           "WRN shared_label side.cpp:6 parent"));
}

}  // namespace
