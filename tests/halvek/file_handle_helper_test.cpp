#include "halvek/QelFileHandleHelper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <list>
#include <string>
#include <vector>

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
