// The working-directory class against a scripted directory helper: the answers a real file
// system gives only rarely (a removal that fails while running as root, a removal reported done
// that left the directory behind).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doubles/dir_helper_double.h"
#include "tolvane/vcfilesystemutilities.h"
#include "trace_points.h"

namespace {

using boost::filesystem::path;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tolvane::test::DirHelperDouble;
using tolvane::test::DirHelperScript;
using tolvane::test::Points;
using tolvane::test::TraceCapture;

const std::string kFile = "vcfilesystemutilities.cpp ";
const path kDir = "/srv/ctl/work";

class FileSystemUtilitiesDouble : public ::testing::Test {
 protected:
  // The script outlives each test, so it is reset here. The assignment replaces its contents in
  // place, which keeps the reference in script_ valid, also where a test resets it again halfway.
  void SetUp() override { DirHelperDouble() = DirHelperScript(); }
  DirHelperScript& script_ = DirHelperDouble();
};

TEST_F(FileSystemUtilitiesDouble, CreateAsksOnceWithFlagFalseAndPassesTheCallersFlag) {
  // An existing directory ends the call before any creation, so the flag passed as true leaves no
  // record in createCalls.
  script_.exists = {true};
  TraceCapture trace;
  EXPECT_TRUE(CVCFileSystemUtilities().CreateControllerWorkDir(kDir, true));
  EXPECT_THAT(script_.createCalls, IsEmpty());
  EXPECT_THAT(Points(trace),
              ElementsAre("INF " + kFile + "Directory /srv/ctl/work already exists."));

  for (const bool flag : {true, false}) {
    // A fresh script drops the previous round's recordings; without it the second round would find
    // two entries in createCalls and constructedWith, and the single-element checks would fail.
    script_ = DirHelperScript();
    script_.exists = {false};
    script_.createResult = false;
    trace.Restart();
    EXPECT_FALSE(CVCFileSystemUtilities().CreateControllerWorkDir(kDir, flag));
    EXPECT_THAT(script_.createCalls, ElementsAre(flag));
    EXPECT_THAT(script_.constructedWith, ElementsAre(kDir));
    // The helper is built with link following off whatever the caller's flag is, so the two
    // booleans cannot be mixed up unnoticed: the round with true would fail here.
    EXPECT_THAT(script_.constructedFollowLinks, ElementsAre(false));
    EXPECT_THAT(Points(trace),
                ElementsAre("ERR " + kFile + "Can't create directory at /srv/ctl/work"));
  }
}

TEST_F(FileSystemUtilitiesDouble, AFailedRemovalReturnsTheElementItStoppedAt) {
  script_.exists = {true};
  script_.removeSuccess = false;
  // The error names an element below the directory, so the check on the result's value can tell
  // the element that stopped the removal from the directory that was asked for.
  script_.removeError = CQelFilesystemError("/srv/ctl/work/ncu/held.bin", false, 16);
  TraceCapture trace;
  const CQelResult<path> result = CVCFileSystemUtilities().RemoveControllerWorkDir(kDir);
  EXPECT_FALSE(result.IsSuccess());
  EXPECT_EQ(result.GetValue(), path("/srv/ctl/work/ncu/held.bin"));
  EXPECT_EQ(script_.removeCalls, 1);
  // Only the check before the removal is made; once Remove reports failure, the directory is not
  // looked up again.
  EXPECT_EQ(script_.existsCalls, 1);
  EXPECT_THAT(Points(trace), ElementsAre("ERR " + kFile + "Can't remove directory /srv/ctl/work!"));
}

TEST_F(FileSystemUtilitiesDouble, ARemovalReportedDoneThatLeftTheDirectoryIsAFailure) {
  // The first answer lets the removal start and the second is the check after it. removeSuccess
  // keeps its default of true, so only that second answer makes the call fail.
  script_.exists = {true, true};
  TraceCapture trace;
  const CQelResult<path> result = CVCFileSystemUtilities().RemoveControllerWorkDir(kDir);
  EXPECT_FALSE(result.IsSuccess());
  // No element was reported as the one that stopped the removal, so the path stays empty even
  // though the call failed.
  EXPECT_TRUE(result.GetValue().empty());
  EXPECT_EQ(script_.existsCalls, 2);
  EXPECT_THAT(Points(trace),
              ElementsAre("ERR " + kFile + "Directory at /srv/ctl/work could not be removed."));

  script_ = DirHelperScript();
  // The same sequence with a second answer of false: the directory is gone, and the call succeeds.
  script_.exists = {true, false};
  trace.Restart();
  EXPECT_TRUE(CVCFileSystemUtilities().RemoveControllerWorkDir(kDir).IsSuccess());
  EXPECT_THAT(Points(trace),
              ElementsAre("INF " + kFile + "Directory at /srv/ctl/work has been removed."));
}

TEST_F(FileSystemUtilitiesDouble, NoDirectoryMeansNoRemoval) {
  script_.exists = {false};
  TraceCapture trace;
  const CQelResult<path> result = CVCFileSystemUtilities().RemoveControllerWorkDir(kDir);
  EXPECT_FALSE(result.IsSuccess());
  EXPECT_TRUE(result.GetValue().empty());
  EXPECT_EQ(script_.removeCalls, 0);
  EXPECT_THAT(
      Points(trace),
      ElementsAre("WRN " + kFile + "Directory /srv/ctl/work dosen't exists, nothing to remove."));
}

}  // namespace
