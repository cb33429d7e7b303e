/*
 * Exercises named mutexes that are kept as lock files: CreateMutexA turns a name into a file in
 * the folder NamedMutexDirectory picks, and CloseHandle frees the name again. The fixture points
 * XDG_RUNTIME_DIR and TMPDIR at two scratch folders, which keeps the lock files of the tests apart
 * and lets them steer the choice between the runtime directory and the fallback. The tests then
 * vary the name, the lock file, the runtime directory and the fallback. Cases that need a folder
 * owned by another user run only as root.
 */
#include "kernel/named_mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support/root_only.h"
#include "test_support/scratch.h"

namespace {

using kernel::NamedMutexHandle;
using kernel::NamedMutexStatus;
using tolvane::test::kNobody;
using tolvane::test::RootOnlyCases;
using tolvane::test::TempDir;

// Points the runtime directory at a fresh folder of ours.
class NamedMutex : public ::testing::Test {
 protected:
  // A runtime directory that the group can write to is turned down, so the mode is set here rather
  // than left to how the folder was made.
  void SetUp() override { chmod(runtime_.path().c_str(), 0700); }
  // The effective user id is part of the name, for instance tolvane-1000, so users who share a
  // temp folder do not meet in one fallback.
  std::string Fallback() const { return temp_ / ("tolvane-" + std::to_string(geteuid())); }

  // The order of these members matters: the folders exist before the variables below take their
  // paths, and are removed only after the variables have been restored.
  TempDir runtime_;
  TempDir temp_;
  // Put back when the test ends, whatever the cases set in between.
  tolvane::test::ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  tolvane::test::ScopedEnv tempDir_{"TMPDIR", temp_.path().c_str()};
};

TEST_F(NamedMutex, CreatedOnceUntilClosed) {
  // The second handle starts out non-null so that the null after kExisted shows the call cleared
  // it.
  NamedMutexHandle first = nullptr, second = reinterpret_cast<NamedMutexHandle>(1);
  ASSERT_EQ(kernel::CreateMutexA("KorvilDLL.InstID.probe_01", &first), NamedMutexStatus::kCreated);
  EXPECT_NE(first, nullptr);
  // Held by this process: a second creation finds it, as another process would.
  EXPECT_EQ(kernel::CreateMutexA("KorvilDLL.InstID.probe_01", &second), NamedMutexStatus::kExisted);
  EXPECT_EQ(second, nullptr);
  NamedMutexHandle other = nullptr;
  EXPECT_EQ(kernel::CreateMutexA("KorvilDLL.InstID.probe_02", &other), NamedMutexStatus::kCreated);

  struct stat info;
  ASSERT_EQ(lstat((runtime_ / "KorvilDLL.InstID.probe_01").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask also covers the set-id and sticky bits, so the mode has to be exactly 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  kernel::CloseHandle(first);
  // The earlier attempt that ended in kExisted must have left nothing behind that still holds the
  // name.
  EXPECT_EQ(kernel::CreateMutexA("KorvilDLL.InstID.probe_01", &second), NamedMutexStatus::kCreated);
  kernel::CloseHandle(second);
  kernel::CloseHandle(other);
  // Closing null is allowed; the table test below relies on it for the names that are refused.
  kernel::CloseHandle(nullptr);
}

TEST_F(NamedMutex, NamesThatNameNoSingleFileAreRefused) {
  // The two long names sit on either side of the length limit. A space and a backslash are fine,
  // since only a slash separates path parts here.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"../escape", false},
      {std::string(kernel::NAMED_MUTEX_NAME_MAX + 1, 'x'), false},
      {std::string(kernel::NAMED_MUTEX_NAME_MAX, 'x'), true},
      {"KorvilDLL.InstID.a b\\c_07", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kernel::IsValidNamedMutexName(c.name.c_str()), c.valid);
    NamedMutexHandle handle = nullptr;
    EXPECT_EQ(kernel::CreateMutexA(c.name.c_str(), &handle),
              c.valid ? NamedMutexStatus::kCreated : NamedMutexStatus::kFailed);
    kernel::CloseHandle(handle);
  }
  EXPECT_EQ(access((temp_ / "escape").c_str(), F_OK), -1);
  EXPECT_FALSE(kernel::IsValidNamedMutexName(nullptr));
}

TEST_F(NamedMutex, LockFileThatIsALinkIsNotFollowed) {
  const std::string target = temp_ / "target";
  // The target does not exist, so an open that followed the link would create it; the last check
  // shows that it did not.
  ASSERT_EQ(symlink(target.c_str(), (runtime_ / "linked").c_str()), 0);
  NamedMutexHandle handle = nullptr;
  EXPECT_EQ(kernel::CreateMutexA("linked", &handle), NamedMutexStatus::kFailed);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(access(target.c_str(), F_OK), -1);
}

// Which folder the lock files go to, for runtime directories good and bad.
TEST_F(NamedMutex, RuntimeDirectoryOrPrivateFallback) {
  const std::string linkToOurs = temp_ / "link-to-runtime";
  ASSERT_EQ(symlink(runtime_.path().c_str(), linkToOurs.c_str()), 0);
  const std::string notOurs = temp_ / "not-ours";
  ASSERT_EQ(mkdir(notOurs.c_str(), 0700), 0);
  const std::string writable = temp_ / "group-writable";
  ASSERT_EQ(mkdir(writable.c_str(), 0700), 0);
  // A separate chmod, because mkdir applies the umask: with 022 a mode of 0770 would become 0750
  // and the folder would not be group-writable.
  ASSERT_EQ(chmod(writable.c_str(), 0770), 0);
  // Without root the folder stays ours, which is why its case below is marked as needing root.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(notOurs.c_str(), kNobody, kNobody), 0);
  }

  const struct {
    const char* what;
    std::string runtime;  // empty: unset
    bool usesRuntime;
    const char* needsRoot = nullptr;
  } cases[] = {
      {"ours", runtime_.path(), true},
      {"unset", "", false},
      {"relative", "relative/dir", false},
      {"a link to our folder", linkToOurs, false},
      {"missing", temp_ / "missing", false},
      {"writable by the group", writable, false},
      {"not ours", notOurs, false, "a folder of somebody else's needs a chown"},
  };
  RootOnlyCases rootOnly;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!rootOnly.Runs(c.what, c.needsRoot)) continue;
    // The variable keeps its value from one case to the next, so each case that runs sets or
    // unsets it itself.
    if (c.runtime.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    EXPECT_EQ(kernel::NamedMutexDirectory(), c.usesRuntime ? runtime_.path() : Fallback());
  }
  // Nothing in this test made the fallback folder, so finding it here shows that asking for the
  // directory creates it, with access for its owner only.
  struct stat info;
  ASSERT_EQ(lstat(Fallback().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
  TOLVANE_SKIP_IF_LEFT_OUT(rootOnly);
}

// A fallback folder that is a link or somebody else's is not used; nothing is created then.
TEST_F(NamedMutex, FallbackThatIsALinkOrNotOursIsRefused) {
  unsetenv("XDG_RUNTIME_DIR");
  // Each make function puts something unusable at the fallback's path before the mutex code sees
  // it; only the first two cases use the path elsewhere.
  const struct {
    const char* what;
    void (*make)(const std::string& fallback, const std::string& elsewhere);
    const char* needsRoot = nullptr;
  } cases[] = {
      {"a link to a folder of ours",
       [](const std::string& fallback, const std::string& elsewhere) {
         mkdir(elsewhere.c_str(), 0700);
         ASSERT_EQ(symlink(elsewhere.c_str(), fallback.c_str()), 0);
       }},
      {"a dangling link",
       [](const std::string& fallback, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), fallback.c_str()), 0);
       }},
      {"a file", [](const std::string& fallback,
                    const std::string&) { ASSERT_EQ(close(creat(fallback.c_str(), 0600)), 0); }},
      {"not ours",
       [](const std::string& fallback, const std::string&) {
         ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
         ASSERT_EQ(chown(fallback.c_str(), kNobody, kNobody), 0);
       },
       "a folder of somebody else's needs a chown"},
  };
  RootOnlyCases rootOnly;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!rootOnly.Runs(c.what, c.needsRoot)) continue;
    // A new temp folder for each case, so that what one case leaves at the fallback's path cannot
    // affect the next.
    TempDir temp;
    setenv("TMPDIR", temp.path().c_str(), 1);
    const std::string fallback = temp / ("tolvane-" + std::to_string(geteuid()));
    const std::string elsewhere = temp / "elsewhere";
    c.make(fallback, elsewhere);
    // An empty name means that no folder is usable, and creating a mutex then fails instead of
    // going somewhere else.
    EXPECT_EQ(kernel::NamedMutexDirectory(), "");
    NamedMutexHandle handle = nullptr;
    EXPECT_EQ(kernel::CreateMutexA("KorvilDLL.InstID.x_01", &handle), NamedMutexStatus::kFailed);
    // Had the link been followed, the lock file would have appeared in the folder behind it.
    EXPECT_EQ(access((elsewhere + "/KorvilDLL.InstID.x_01").c_str(), F_OK), -1);
  }
  TOLVANE_SKIP_IF_LEFT_OUT(rootOnly);
}

}  // namespace
