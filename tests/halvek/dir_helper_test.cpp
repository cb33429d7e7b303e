#include "halvek/QelDirHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/scratch.h"

namespace {

using boost::filesystem::path;
using tolvane::test::TempDir;

bool IsDir(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsThere(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

void WriteFile(const std::string& p, const char* text = "x") { std::ofstream(p) << text; }

// A chain of `depth` directories "d" below `top`, with a file every hundred levels and at the
// bottom. Made through descriptors: its paths are longer than a system call takes.
bool MakeChain(const std::string& top, int depth) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; fd >= 0 && level < depth; ++level) {
    if (mkdirat(fd, "d", 0700) != 0) break;
    if (level % 100 == 0) close(openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    if (level + 1 == depth && fd >= 0) {
      close(openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      close(fd);
      return true;
    }
  }
  if (fd >= 0) close(fd);
  return false;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// Removes the directory on a thread of its own with the given stack.
bool RemoveOnThread(const std::string& dir, std::size_t stackBytes) {
  struct Job {
    std::string dir;
    bool removed = false;
  } job{dir};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* arg) -> void* {
        Job& j = *static_cast<Job*>(arg);
        j.removed = CQelDirHelper(j.dir, false).Remove().IsSuccess();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) return false;
  pthread_join(thread, nullptr);
  return job.removed;
}

TEST(DirHelper, CreateMakesParentsOnlyWhenAsked) {
  TempDir scratch("halvek-dir");
  const std::string nested = scratch / "a/b/c";
  EXPECT_FALSE(CQelDirHelper(nested, false).Create(false));
  EXPECT_FALSE(IsThere(scratch / "a"));
  EXPECT_TRUE(CQelDirHelper(nested, false).Create(true));
  EXPECT_TRUE(IsDir(nested));
  // Found, not made: still true, and what is inside stays.
  WriteFile(nested + "/keep");
  EXPECT_TRUE(CQelDirHelper(nested, false).Create(false));
  EXPECT_TRUE(IsThere(nested + "/keep"));
  // A file in the way is no directory.
  WriteFile(scratch / "file");
  EXPECT_FALSE(CQelDirHelper(scratch / "file", false).Create(true));
  EXPECT_FALSE(CQelDirHelper(path(), false).Create(true));
}

TEST(DirHelper, ExistsFollowsALinkOnlyWithTheFlag) {
  TempDir scratch("halvek-dir");
  ASSERT_EQ(mkdir((scratch / "real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((scratch / "real").c_str(), (scratch / "link").c_str()), 0);
  WriteFile(scratch / "file");
  EXPECT_TRUE(CQelDirHelper(scratch / "real", false).Exists());
  EXPECT_FALSE(CQelDirHelper(scratch / "link", false).Exists());
  EXPECT_TRUE(CQelDirHelper(scratch / "link", true).Exists());
  EXPECT_FALSE(CQelDirHelper(scratch / "file", true).Exists());
  EXPECT_FALSE(CQelDirHelper(scratch / "missing", true).Exists());
  // A separator or a "." after the name makes the system resolve the link: still the link.
  for (const char* end : {"/", "//", "/.", "/./", "/.//."}) {
    SCOPED_TRACE(end);
    EXPECT_TRUE(CQelDirHelper(scratch / "real" + end, false).Exists());
    EXPECT_FALSE(CQelDirHelper(scratch / "link" + end, false).Exists());
    EXPECT_TRUE(CQelDirHelper(scratch / "link" + end, true).Exists());
  }
  EXPECT_TRUE(CQelDirHelper(path("/"), false).Exists());
  EXPECT_EQ(CQelDirHelper(scratch / "real", false).ToString(),
            std::wstring(scratch.path().begin(), scratch.path().end()) + L"/real");
}

// A tree with every kind of element, and links out of it to a directory and a file that must
// survive its removal.
TEST(DirHelper, RemoveTakesLinksAsLinksAndLeavesTheirTargets) {
  TempDir scratch("halvek-dir");
  const std::string outside = scratch / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  WriteFile(outside + "/precious");
  const std::string tree = scratch / "tree";
  ASSERT_TRUE(CQelDirHelper(tree + "/sub/deeper", false).Create(true));
  WriteFile(tree + "/top.txt");
  WriteFile(tree + "/sub/deeper/leaf");
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/to-outside").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/precious").c_str(), (tree + "/to-file").c_str()), 0);
  ASSERT_EQ(symlink((scratch / "nowhere").c_str(), (tree + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((tree + "/empty").c_str(), 0700), 0);
  ASSERT_EQ(chmod((tree + "/sub/deeper/leaf").c_str(), 0), 0);  // read-only files go too

  const CQelResult<CQelFilesystemError> result = CQelDirHelper(tree + "/", false).Remove();
  EXPECT_TRUE(result.IsSuccess());
  EXPECT_TRUE(result.GetValue().GetErrorPath().empty());
  EXPECT_FALSE(IsThere(tree));
  EXPECT_TRUE(IsThere(outside + "/precious"));
}

TEST(DirHelper, RemoveStopsAtALinkInPlaceOfTheDirectory) {
  TempDir scratch("halvek-dir");
  ASSERT_EQ(mkdir((scratch / "real").c_str(), 0700), 0);
  WriteFile(scratch / "real/precious");
  ASSERT_EQ(symlink((scratch / "real").c_str(), (scratch / "link").c_str()), 0);
  for (const bool follow : {false, true}) {
    const CQelResult<CQelFilesystemError> result = CQelDirHelper(scratch / "link", follow).Remove();
    EXPECT_FALSE(result.IsSuccess());
    EXPECT_EQ(result.GetValue().GetErrorPath(), path(scratch / "link"));
    EXPECT_TRUE(result.GetValue().isLinkDetected());
  }
  EXPECT_TRUE(IsThere(scratch / "link"));
  EXPECT_TRUE(IsThere(scratch / "real/precious"));
}

TEST(DirHelper, RemoveNamesWhatIsNotThereOrNotADirectory) {
  TempDir scratch("halvek-dir");
  WriteFile(scratch / "file");
  const struct {
    std::string dir;
    std::string errorPath;
    int errorNumber;
  } cases[] = {
      {scratch / "missing", scratch / "missing", ENOENT},
      {scratch / "file", scratch / "file", ENOTDIR},
      {scratch / "no/such", scratch / "no", ENOENT},
      {"/", "/", EINVAL},
      {scratch / "..", scratch / "..", EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const CQelResult<CQelFilesystemError> result = CQelDirHelper(c.dir, false).Remove();
    EXPECT_FALSE(result.IsSuccess());
    EXPECT_EQ(result.GetValue().GetErrorPath(), path(c.errorPath));
    EXPECT_FALSE(result.GetValue().isLinkDetected());
    EXPECT_EQ(result.GetValue().GetErrorNumber(), c.errorNumber);
  }
  EXPECT_TRUE(IsThere(scratch / "file"));
}

// The walk keeps neither a stack frame nor a descriptor per level: a deep tree goes on a small
// stack, and a shallower one with few descriptors left to the process.
TEST(DirHelper, RemovesADeepTreeOnASmallStackWithFewDescriptors) {
  TempDir scratch("halvek-dir");
  const struct {
    int depth;
    int spareDescriptors;  // 0: as many as the process may have
  } cases[] = {{20000, 0}, {600, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string tree = scratch / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_TRUE(MakeChain(tree, c.depth));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (c.spareDescriptors > 0) {
      rlimit tight = saved;
      tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + c.spareDescriptors);
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    }
    const bool removed = RemoveOnThread(tree, 256 * 1024);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(IsThere(tree));
  }
}

// What a removal in a child process of its own reported.
struct ChildRemoval {
  bool skipped = false;
  char reason[128] = {};
  bool removed = false;
  int errorNumber = 0;
  char errorPath[512] = {};
  bool outsideWhole = false;
};

// A file system mounted inside the tree, in a mount namespace of a child process of its own:
// a folder outside the tree bound there (the same file system as the tree's) or a tmpfs. The
// removal stops at the mount point and names it; nothing outside the tree goes.
TEST(DirHelper, RemoveStopsAtAMountPointInsideTheTree) {
  for (const bool bind : {true, false}) {
    SCOPED_TRACE(bind ? "bind mount" : "tmpfs");
    TempDir scratch("halvek-dir");
    const std::string outside = scratch / "outside";
    const std::string tree = scratch / "tree";
    const std::string mountPoint = tree + "/sub/mounted";
    ASSERT_TRUE(CQelDirHelper(mountPoint, false).Create(true));
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    WriteFile(outside + "/precious");
    WriteFile(tree + "/sub/a");
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ChildRemoval report;
      auto skip = [&](const char* why) {
        report.skipped = true;
        std::snprintf(report.reason, sizeof report.reason, "%s: %s", why, std::strerror(errno));
      };
      if (unshare(CLONE_NEWNS) != 0) {
        skip("no mount namespace of our own");
      } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        skip("mounts can't be made private");
      } else if (bind ? mount(outside.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0
                      : mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        skip("no mount");
      } else {
        if (!bind) WriteFile(mountPoint + "/precious");
        const CQelResult<CQelFilesystemError> result = CQelDirHelper(tree, false).Remove();
        report.removed = result.IsSuccess();
        report.errorNumber = result.GetValue().GetErrorNumber();
        std::snprintf(report.errorPath, sizeof report.errorPath, "%s",
                      result.GetValue().GetErrorPath().c_str());
        report.outsideWhole = IsThere(mountPoint + "/precious");
      }
      const ssize_t written = write(channel[1], &report, sizeof report);
      _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    close(channel[1]);
    ChildRemoval report;
    const ssize_t got = read(channel[0], &report, sizeof report);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof report));
    if (report.skipped) GTEST_SKIP() << report.reason;
    EXPECT_FALSE(report.removed);
    EXPECT_EQ(std::string(report.errorPath), mountPoint);
    EXPECT_EQ(report.errorNumber, EBUSY);
    EXPECT_TRUE(report.outsideWhole);
    EXPECT_TRUE(IsThere(outside + "/precious"));
  }
}

// Only a process without the right to override permissions sees this failure.
TEST(DirHelper, RemoveNamesTheElementItCouldNotRemove) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions don't stop root";
  TempDir scratch("halvek-dir");
  const std::string tree = scratch / "tree";
  ASSERT_TRUE(CQelDirHelper(tree + "/locked", false).Create(true));
  WriteFile(tree + "/locked/stuck");
  ASSERT_EQ(chmod((tree + "/locked").c_str(), 0500), 0);
  const CQelResult<CQelFilesystemError> result = CQelDirHelper(tree, false).Remove();
  chmod((tree + "/locked").c_str(), 0700);
  EXPECT_FALSE(result.IsSuccess());
  EXPECT_EQ(result.GetValue().GetErrorPath(), path(tree + "/locked/stuck"));
  EXPECT_EQ(result.GetValue().GetErrorNumber(), EACCES);
}

// While the removal runs, another thread keeps replacing the tree's directories with links to
// a directory outside it, deepest first. The tree is wide, or deeper than the descriptors the
// removal keeps, so that it opens directories again on its way up. Whatever the removal then
// reports, the outside stays whole.
TEST(DirHelper, RemoveNeverFollowsALinkThatReplacesADirectoryMeanwhile) {
  TempDir scratch("halvek-dir");
  const std::string outside = scratch / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  constexpr int kFiles = 20;
  for (int i = 0; i < kFiles; ++i) WriteFile(outside + "/f" + std::to_string(i));
  constexpr int kDirs = 300;
  for (int round = 0; round < 10; ++round) {
    const bool deep = round % 2 == 1;
    const std::string tree = scratch / ("tree" + std::to_string(round));
    std::vector<std::string> dirs;
    for (int i = 0; i < kDirs; ++i) {
      dirs.push_back(deep ? (i == 0 ? tree : dirs.back()) + "/d" : tree + "/d" + std::to_string(i));
      ASSERT_TRUE(CQelDirHelper(dirs.back(), false).Create(true));
      for (int j = 0; j < 3; ++j) WriteFile(dirs.back() + "/g" + std::to_string(j));
    }
    std::atomic<bool> go{false};
    std::thread swapper([&] {
      while (!go) {
      }
      for (int i = kDirs - 1; i >= 0; --i) {
        const std::string moved =
            scratch / ("moved" + std::to_string(round) + "_" + std::to_string(i));
        if (rename(dirs[i].c_str(), moved.c_str()) == 0) symlink(outside.c_str(), dirs[i].c_str());
      }
    });
    go = true;
    CQelDirHelper(tree, false).Remove();
    swapper.join();
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_TRUE(IsThere(outside + "/f" + std::to_string(i)))
          << "round " << round << " file " << i;
    }
  }
}

}  // namespace
