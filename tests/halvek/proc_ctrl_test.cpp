/*
 * Checks that CQelProcCtrl lists the ids of the running processes of one executable, picked by its
 * path. The tests that start processes make their own copy of a program in a scratch folder, start
 * children from it and compare the list with the ids Start gave or with what pidof prints. A fresh
 * copy keeps processes from outside the test out of the count.
 */
#include "halvek/QelProcCtrl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_processes/holder_processes.h"
#include "test_support/scratch.h"

namespace {

using tolvane::test::HolderProcesses;
using tolvane::test::TempDir;

std::vector<unsigned long> Query(const std::string& executable, bool expected = true) {
  std::vector<unsigned long> ids{7, 7};  // whatever was there goes
  EXPECT_EQ(CQelProcCtrl().GetAllAbidinglyPIDsOfProcess(executable, ids), expected);
  return ids;
}

TEST(ProcCtrl, FindsTheRunningProcessesOfEachExecutableInAscendingOrder) {
  TempDir scratch("halvek-proc");
  const std::string first = HolderProcesses::CopyProgram(scratch.path(), "first");
  const std::string second = HolderProcesses::CopyProgram(scratch.path(), "second");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  HolderProcesses children;
  std::vector<unsigned long> ofFirst;
  for (int i = 0; i < 3; ++i) ofFirst.push_back(static_cast<unsigned long>(children.Start(first)));
  const pid_t ofSecond = children.Start(second);
  ASSERT_GT(ofSecond, 0);
  // Ids need not rise in the order of starting, as the kernel's counter wraps round, so the
  // expected list is sorted to match the ascending result.
  std::sort(ofFirst.begin(), ofFirst.end());
  EXPECT_EQ(Query(first), ofFirst);
  EXPECT_EQ(Query(second), std::vector<unsigned long>{static_cast<unsigned long>(ofSecond)});
  // Through a link to the program, the same processes.
  ASSERT_EQ(symlink(second.c_str(), (scratch / "link").c_str()), 0);
  EXPECT_EQ(Query(scratch / "link"),
            std::vector<unsigned long>{static_cast<unsigned long>(ofSecond)});
  children.StopAll();
  EXPECT_TRUE(Query(first).empty());
}

TEST(ProcCtrl, LeavesZombiesOut) {
  TempDir scratch("halvek-proc");
  const std::string program = HolderProcesses::CopyProgram(scratch.path(), "zombie");
  HolderProcesses children;
  const pid_t alive = children.Start(program);
  const pid_t dead = children.Start(program);
  ASSERT_GT(alive, 0);
  ASSERT_GT(dead, 0);
  // A zombie keeps its id until its parent waits for it, so the dead child is still there to be
  // listed by mistake.
  ASSERT_TRUE(children.KillLeavingZombie(dead));
  EXPECT_EQ(Query(program), std::vector<unsigned long>{static_cast<unsigned long>(alive)});
}

TEST(ProcCtrl, FailsOnAPathItCannotExamine) {
  TempDir scratch("halvek-proc");
  EXPECT_TRUE(Query(scratch / "missing", false).empty());
  EXPECT_TRUE(Query("", false).empty());
  // An executable that nothing runs is no failure.
  const std::string idle = HolderProcesses::CopyProgram(scratch.path(), "idle");
  EXPECT_TRUE(Query(idle).empty());
}

TEST(ProcCtrl, AgreesWithPidof) {
  if (!tolvane::test::HaveProgram("pidof")) GTEST_SKIP() << "pidof is not installed";
  TempDir scratch("halvek-proc");
  // A name of its own, short enough for the kernel's command name.
  const std::string name = "hp" + std::to_string(getpid());
  const std::string program = HolderProcesses::CopyProgram(scratch.path(), name);
  HolderProcesses children;
  for (int i = 0; i < 3; ++i) ASSERT_GT(children.Start(program), 0);
  bool ran = false;
  const auto byPidof = tolvane::test::IdsPrintedBy("pidof " + name, ran);
  ASSERT_TRUE(ran);
  // Vectors compare element by element, so the two lists must agree in order as well as in ids.
  // The size check below keeps two equally short lists from passing.
  EXPECT_EQ(Query(program), byPidof);
  EXPECT_EQ(byPidof.size(), 3u);
}

}  // namespace
