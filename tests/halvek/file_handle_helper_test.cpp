#include "halvek/QelFileHandleHelper.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "fuse_stand_in.h"
#include "halvek/QelFileHelper.h"
#include "test_processes/holder_processes.h"
#include "test_support/scratch.h"

namespace {

using tolvane::test::HolderProcesses;
using tolvane::test::TempDir;

std::vector<unsigned long> Holders(const std::string& file, bool expected = true) {
  std::list<QelFileHandleInfo> holders{{7, L"stale"}};
  EXPECT_EQ(CQelFileHandleHelper().GetFileLockingProcesses(file, holders), expected);
  std::vector<unsigned long> ids;
  for (const QelFileHandleInfo& holder : holders) {
    EXPECT_FALSE(holder.processName.empty());
    ids.push_back(holder.processId);
  }
  return ids;
}

class FileHandleHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = HolderProcesses::CopyProgram(scratch_.path(), "holder");
    ASSERT_FALSE(program_.empty());
    std::ofstream(file_) << "held";
  }

  TempDir scratch_{"halvek-handles"};
  std::string program_;
  std::string file_ = scratch_ / "held.txt";
  HolderProcesses children_;
};

TEST_F(FileHandleHelper, FindsEveryHolderInAscendingOrder) {
  EXPECT_TRUE(Holders(file_).empty());
  std::vector<unsigned long> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(static_cast<unsigned long>(children_.Start(program_, {"--open", file_})));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(Holders(file_), ids);
  // A link leads to the file it names.
  ASSERT_EQ(symlink(file_.c_str(), (scratch_ / "link").c_str()), 0);
  EXPECT_EQ(Holders(scratch_ / "link"), ids);
  children_.StopAll();
  EXPECT_TRUE(Holders(file_).empty());
}

TEST_F(FileHandleHelper, CountsMappingsExecutablesAndWorkingDirectories) {
  const pid_t mapper = children_.Start(program_, {"--map", file_});
  ASSERT_GT(mapper, 0);
  EXPECT_EQ(Holders(file_), std::vector<unsigned long>{static_cast<unsigned long>(mapper)});
  EXPECT_EQ(Holders(program_), std::vector<unsigned long>{static_cast<unsigned long>(mapper)});
  // This process works in some directory: its own id is among that directory's holders.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const auto ofCwd = Holders(cwd);
  EXPECT_NE(std::find(ofCwd.begin(), ofCwd.end(), static_cast<unsigned long>(getpid())),
            ofCwd.end());
}

TEST_F(FileHandleHelper, FailsOnAPathItCannotExamine) {
  EXPECT_TRUE(Holders(scratch_ / "missing", false).empty());
  EXPECT_TRUE(Holders("", false).empty());
  ASSERT_EQ(symlink((scratch_ / "missing").c_str(), (scratch_ / "dangling").c_str()), 0);
  EXPECT_TRUE(Holders(scratch_ / "dangling", false).empty());
  // The element itself exists, though it leads nowhere.
  EXPECT_TRUE(CQelFileHelper(scratch_ / "dangling", false).Exists());
  EXPECT_FALSE(CQelFileHelper(scratch_ / "dangling", true).Exists());
  EXPECT_TRUE(CQelFileHelper(file_, true).Exists());
  EXPECT_FALSE(CQelFileHelper(scratch_ / "missing", false).Exists());
}

TEST_F(FileHandleHelper, GivesUpAfterItsTimeLimit) {
  const pid_t holder = children_.Start(program_, {"--open", file_});
  ASSERT_GT(holder, 0);
  std::list<QelFileHandleInfo> holders{{7, L"stale"}};
  EXPECT_FALSE(
      CQelFileHandleHelper(std::chrono::milliseconds(0)).GetFileLockingProcesses(file_, holders));
  EXPECT_TRUE(holders.empty());
  EXPECT_EQ(Holders(file_), std::vector<unsigned long>{static_cast<unsigned long>(holder)});
}

// What the scans in a child process of its own found, beside a file system that stopped
// answering.
struct StalledScan {
  bool skipped = false;
  char reason[160] = {};
  bool finished = false;       // both scans came back
  bool holderFound = false;    // the process holding the file through a bind mount is listed
  bool directoryDone = false;  // the scan for a directory answered too
};

// A process holds a file on a file system whose server has stopped answering (and works in
// it), and holds the file looked for through a bind mount of its folder. A scan for that file,
// and one for a directory, must neither wait on the stalled file system nor miss the holder.
// Run in a mount namespace of a child process; the scans run in a grandchild that is killed if
// it does not come back.
TEST_F(FileHandleHelper, ScansPastAFileSystemThatStoppedAnswering) {
  const std::string plain = scratch_ / "plain";
  const std::string bound = scratch_ / "bound";
  const std::string stalled = scratch_ / "stalled";
  for (const std::string& dir : {plain, bound, stalled}) ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::ofstream(plain + "/held.txt") << "held";
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t lab = fork();
  ASSERT_GE(lab, 0);
  if (lab == 0) {
    close(channel[0]);
    StalledScan report;
    auto finish = [&]() {
      const ssize_t written = write(channel[1], &report, sizeof report);
      _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    };
    auto skip = [&](const char* why) {
      report.skipped = true;
      std::snprintf(report.reason, sizeof report.reason, "%s: %s", why, std::strerror(errno));
      finish();
    };
    if (unshare(CLONE_NEWNS) != 0) skip("no mount namespace of our own");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      skip("mounts can't be made private");
    if (mount(plain.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0) skip("no bind mount");
    tolvane::test::FuseStandIn fileSystem;
    if (!fileSystem.Mount(stalled)) skip("no FUSE mount");
    int ready[2];
    if (pipe(ready) != 0) skip("no pipe");
    const pid_t holder = fork();
    if (holder == 0) {
      close(fileSystem.device());
      close(ready[0]);
      const int held = open((bound + "/held.txt").c_str(), O_RDONLY);
      const int stuck = open((stalled + "/f").c_str(), O_RDONLY);
      if (held < 0 || stuck < 0 || chdir(stalled.c_str()) != 0) _exit(1);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    if (holder < 0 || !fileSystem.ServeUntil(ready[0]) || read(ready[0], &byte, 1) != 1)
      skip("the stand-in file system did not serve");
    // From here on nobody answers the stand-in's requests.
    const pid_t scanner = fork();
    if (scanner == 0) {
      close(fileSystem.device());
      std::list<QelFileHandleInfo> holders;
      const bool listed =
          CQelFileHandleHelper().GetFileLockingProcesses(plain + "/held.txt", holders);
      const bool found =
          listed && std::any_of(holders.begin(), holders.end(), [&](const QelFileHandleInfo& h) {
            return h.processId == static_cast<std::uint32_t>(holder);
          });
      const bool directoryDone = CQelFileHandleHelper().GetFileLockingProcesses(plain, holders);
      _exit((found ? 1 : 0) | (directoryDone ? 2 : 0));
    }
    // A scan that waits on the stalled file system never comes back; one that does not gives up
    // by itself after its time limit (ten seconds), and the two together are given a minute.
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (scanner > 0 && waitpid(scanner, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < until) {
      usleep(10000);
    }
    report.finished = scanner > 0 && waitpid(scanner, &status, WNOHANG) != 0 && WIFEXITED(status);
    if (!report.finished && scanner > 0) {
      kill(scanner, SIGKILL);
      fileSystem.Abort();
      waitpid(scanner, &status, 0);
    }
    report.holderFound = report.finished && (WEXITSTATUS(status) & 1) != 0;
    report.directoryDone = report.finished && (WEXITSTATUS(status) & 2) != 0;
    fileSystem.Abort();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    finish();
  }
  close(channel[1]);
  StalledScan report;
  const ssize_t got = read(channel[0], &report, sizeof report);
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(lab, &status, 0), lab);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof report));
  if (report.skipped) GTEST_SKIP() << report.reason;
  EXPECT_TRUE(report.finished) << "the scan waited on the stalled file system";
  EXPECT_TRUE(report.holderFound);
  EXPECT_TRUE(report.directoryDone);
}

TEST_F(FileHandleHelper, AgreesWithFuser) {
  if (!tolvane::test::HaveProgram("fuser")) GTEST_SKIP() << "fuser is not installed";
  for (int i = 0; i < 2; ++i) ASSERT_GT(children_.Start(program_, {"--open", file_}), 0);
  bool ran = false;
  const auto byFuser = tolvane::test::IdsPrintedBy("fuser '" + file_ + "' 2>/dev/null", ran);
  ASSERT_TRUE(ran);
  EXPECT_EQ(byFuser.size(), 2u);
  EXPECT_EQ(Holders(file_), byFuser);
}

}  // namespace
