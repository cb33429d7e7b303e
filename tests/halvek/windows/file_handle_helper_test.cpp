// The processes that hold a file, on Windows: found through the system handle table, which also
// works where the Restart Manager answers with an empty list (Wine's is a stub that does).
#include "halvek/QelFileHandleHelper.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "scratch_windows.h"

namespace {

using boost::filesystem::path;
using tolvane::test::SuspendedChild;
using tolvane::test::WindowsScratch;

// Gives the ids in the order the helper lists them, so a caller can check the sorting too. A
// failed lookup is recorded as a test failure but doesn't stop the caller.
std::vector<std::uint32_t> HolderIds(const path& file) {
  std::list<QelFileHandleInfo> holders;
  EXPECT_TRUE(CQelFileHandleHelper().GetFileLockingProcesses(file, holders));
  std::vector<std::uint32_t> ids;
  for (const auto& h : holders) ids.push_back(h.processId);
  return ids;
}

TEST(FileHandleHelperWindows, NamesEveryProcessThatHoldsTheFile) {
  WindowsScratch scratch(L"tolvane-holders");
  const path file = scratch.path() / L"held.dat";
  ASSERT_TRUE(tolvane::test::WriteFile(file, "h"));
  EXPECT_TRUE(HolderIds(file).empty());

  // The TRUE makes the handle inheritable. Without it the child would start with no handle to the
  // file and its id would be missing below.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  {
    // It has to start after the file is opened, since handles are inherited at process creation.
    // Its destructor ends it and waits, so its copy is normally gone before the final check for no
    // holders.
    const SuspendedChild child;  // inherits the handle
    ASSERT_TRUE(child.started());
    const auto ids = HolderIds(file);
    EXPECT_NE(std::find(ids.begin(), ids.end(), ::GetCurrentProcessId()), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), child.id()), ids.end());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    std::list<QelFileHandleInfo> holders;
    CQelFileHandleHelper().GetFileLockingProcesses(file, holders);
    for (const auto& h : holders) EXPECT_NE(h.processName.find(L".exe"), std::wstring::npos);
  }
  ::CloseHandle(handle);
  EXPECT_TRUE(HolderIds(file).empty());

  // Starts with an old entry to show that a failed lookup empties the list.
  std::list<QelFileHandleInfo> none{{1, L"stale"}};
  EXPECT_FALSE(CQelFileHandleHelper().GetFileLockingProcesses(scratch.path() / L"missing", none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
