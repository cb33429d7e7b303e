// Per-user folders, directory removal and processes on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "halvek/QelCmnPathInfo.h"
#include "halvek/QelDirHelper.h"
#include "halvek/QelFileHelper.h"
#include "halvek/QelProcCtrl.h"
#include "scratch_windows.h"

namespace {

using boost::filesystem::path;
using tolvane::test::SuspendedChild;
using tolvane::test::WindowsScratch;

TEST(CmnPathInfoWindows, ApplicationDataIsTheUsersLocalAppData) {
  const path dir = CQelCmnPathInfo::GetUserAppDir(QEL_WORKSPACE_USER_APPDATA);
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(dir.is_absolute());
  const std::wstring text = dir.wstring();
  // Skips the drive letter, which may differ: "C:\Users" gives ":\" from index 1.
  EXPECT_EQ(text.substr(1, 2), L":\\") << testing::PrintToString(text);
  EXPECT_NE(text.find(L"\\AppData\\Local"), std::wstring::npos) << testing::PrintToString(text);
  EXPECT_FALSE(CQelCmnPathInfo::GetUserAppDir(QEL_WORKSPACE_USER_HOME).empty());
}

TEST(DirHelperWindows, RemovesATreeAndStopsAtAFileHeldWithoutDeleteSharing) {
  WindowsScratch scratch(L"tolvane-dir");
  const path work = scratch.path() / L"work \u00e9\U0001F600";
  ASSERT_TRUE(CQelDirHelper(work / L"a" / L"b", false).Create(true));
  ASSERT_TRUE(tolvane::test::WriteFile(work / L"a" / L"b" / L"axis.dat", "x"));
  ASSERT_TRUE(tolvane::test::WriteFile(work / L"top.txt", "y"));
  // DeleteFileW refuses a read-only file, so the second removal below can succeed only if the
  // attribute is dealt with.
  ASSERT_TRUE(::SetFileAttributesW((work / L"top.txt").c_str(), FILE_ATTRIBUTE_READONLY));

  const path held = work / L"a" / L"b" / L"axis.dat";
  // Sharing reads but not deletion makes the system refuse to delete the file with
  // ERROR_SHARING_VIOLATION until this handle is closed.
  const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const CQelDirHelper dir(work, false);
  const auto stopped = dir.Remove();
  EXPECT_FALSE(stopped.IsSuccess());
  // The error path is the file deep in the tree that stopped the removal, not the folder it was
  // asked for.
  EXPECT_EQ(stopped.GetValue().GetErrorPath(), held);
  EXPECT_EQ(stopped.GetValue().GetErrorNumber(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(stopped.GetValue().isLinkDetected());
  ::CloseHandle(holder);

  // The same helper object tries again once the holder is gone: the earlier failure must not
  // stick, and whatever the first attempt left of the tree must go now.
  const auto removed = dir.Remove();
  EXPECT_TRUE(removed.IsSuccess());
  EXPECT_FALSE(dir.Exists());
  EXPECT_EQ(dir.ToString(), work.wstring());
}

TEST(DirHelperWindows, RefusesWhatIsNoDirectoryOfItsOwn) {
  WindowsScratch scratch(L"tolvane-dir");
  const path file = scratch.path() / L"plain.txt";
  ASSERT_TRUE(tolvane::test::WriteFile(file, "z"));
  // The path names a plain file. Remove must fail with that path as the error path instead of
  // deleting the file.
  const auto result = CQelDirHelper(file, false).Remove();
  EXPECT_FALSE(result.IsSuccess());
  EXPECT_EQ(result.GetValue().GetErrorPath(), file);
  EXPECT_TRUE(CQelFileHelper(file, false).Exists());  // left alone
  // An empty path, a drive root and the same root spelled with a trailing dot must all be turned
  // down before anything is deleted. The check after the loop looks for a folder that would have
  // been lost from that drive.
  for (const wchar_t* refused : {L"", L"C:\\", L"C:\\."}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(refused)));
    EXPECT_FALSE(CQelDirHelper(path(refused), false).Remove().IsSuccess());
  }
  EXPECT_TRUE(CQelDirHelper(path(L"C:\\windows"), false).Exists());
}

// A folder named relative to the current one is removed as on POSIX, whose parent is "." then.
TEST(DirHelperWindows, RemovesAFolderNamedRelativeToTheCurrentOne) {
  WindowsScratch scratch(L"tolvane-dir");
  // The current folder belongs to the whole process, so it is kept here and put back for the tests
  // that follow.
  wchar_t before[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(scratch.path().c_str()));
  ASSERT_TRUE(CreateDirectoryW(L"work", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"work\\inner", nullptr));
  const auto removed = CQelDirHelper(path(L"work"), false).Remove();
  // Read while the scratch folder is still current, because the name is relative and would be
  // looked up elsewhere after the switch back.
  const DWORD left = GetFileAttributesW(L"work");
  // Put back before the expectations and before the scratch folder is removed: Windows doesn't
  // delete a folder that is some process's current one.
  SetCurrentDirectoryW(before);
  EXPECT_TRUE(removed.IsSuccess());
  EXPECT_EQ(left, INVALID_FILE_ATTRIBUTES);
}

// A link can't be made here: under Wine CreateSymbolicLinkW answers TRUE and makes nothing, so
// the removal of links met in the tree (removed as links, their targets never entered) is shown
// only on a real Windows. What can be checked: the call leaves no element behind that removal
// would have to treat as a link.
TEST(DirHelperWindows, LinksNeedARealWindows) {
  WindowsScratch scratch(L"tolvane-dir");
  const path target = scratch.path() / L"target";
  // The link lies inside the tree to be removed and its target beside that tree, so keep.txt can
  // vanish only if the removal goes through the link.
  const path link = scratch.path() / L"work" / L"link";
  ASSERT_TRUE(CQelDirHelper(target, false).Create(false));
  ASSERT_TRUE(tolvane::test::WriteFile(target / L"keep.txt", "k"));
  ASSERT_TRUE(CQelDirHelper(scratch.path() / L"work", false).Create(false));
  ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  // The attributes decide, not the result of the call above: either nothing is there, or what is
  // there is no reparse point. Then only an ordinary empty folder is removed and the test is
  // reported as skipped.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    EXPECT_TRUE(CQelDirHelper(scratch.path() / L"work", false).Remove().IsSuccess());
    EXPECT_TRUE(CQelFileHelper(target / L"keep.txt", false).Exists());
    GTEST_SKIP() << "no symbolic link could be made (Wine): link removal needs a real Windows";
  }
  // From here on a real link exists. The tree must go, link included, while the file behind the
  // link stays.
  EXPECT_TRUE(CQelDirHelper(scratch.path() / L"work", false).Remove().IsSuccess());
  EXPECT_TRUE(CQelFileHelper(target / L"keep.txt", false).Exists());
  EXPECT_FALSE(CQelDirHelper(link, false).Remove().IsSuccess() &&
               !CQelFileHelper(target, false).Exists());
}

TEST(ProcCtrlWindows, FindsTheProcessesOfAnExecutable) {
  wchar_t self[MAX_PATH];
  ASSERT_NE(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // Runs the same executable as this test, so the search must find at least two processes: this
  // one and the suspended child.
  const SuspendedChild child;
  ASSERT_TRUE(child.started());
  std::vector<unsigned long> ids;
  ASSERT_TRUE(CQelProcCtrl().GetAllAbidinglyPIDsOfProcess(path(self), ids));
  EXPECT_NE(std::find(ids.begin(), ids.end(), ::GetCurrentProcessId()), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), child.id()), ids.end());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Filled with three made-up ids first, so that the empty list below shows that a failed search
  // clears what the caller passed in.
  ids.assign(3, 7);
  EXPECT_FALSE(CQelProcCtrl().GetAllAbidinglyPIDsOfProcess(path(L"C:\\no\\such.exe"), ids));
  EXPECT_TRUE(ids.empty());
}

}  // namespace
