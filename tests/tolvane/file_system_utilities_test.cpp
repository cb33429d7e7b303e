/*
 * Runs the working-directory class and the file-system predicates against real directories, files
 * and links. Each test builds its own tree in a temporary directory, calls the code, then checks
 * both the state on disk and, for the working-directory class, the one trace point the call left.
 * Links get the most attention: creation must not accept one as the directory, removal must not go
 * through one, and the predicates must tell a link from its target.
 */
#include "tolvane/vcfilesystemutilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <string>

#include "test_support/scratch.h"
#include "tolvane/vcfilesystemoperationprovider.h"
#include "trace_points.h"

namespace {

using boost::filesystem::path;
using ::testing::ElementsAre;
using tolvane::test::Points;
using tolvane::test::TempDir;
using tolvane::test::TraceCapture;

const std::string kFile = "vcfilesystemutilities.cpp ";

// lstat looks at the element itself, so a link to a directory does not count as one when the path
// ends in the link's name.
bool IsDir(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FileSystemUtilities, CreateFindsOrMakesTheDirectory) {
  TempDir scratch("tolvane-workdir");
  const struct {
    std::string dir;
    bool createParents;
    bool result;
    std::string point;
  } cases[] = {
      {scratch.path(), false, true,
       "INF " + kFile + "Directory " + scratch.path() + " already exists."},
      {scratch / "new", false, true,
       "INF " + kFile + "Directory at " + (scratch / "new") + " has been created."},
      {scratch / "a/b", false, false,
       "ERR " + kFile + "Can't create directory at " + (scratch / "a/b")},
      {scratch / "c/d", true, true,
       "INF " + kFile + "Directory at " + (scratch / "c/d") + " has been created."},
      // A name that is no UTF-8: made as it is, traced with the replacement character.
      {scratch / "bad\xff", false, true,
       "INF " + kFile + "Directory at " + (scratch / "bad\xEF\xBF\xBD") + " has been created."},
  };
  // Each case has a path of its own, so none depends on what an earlier one made. "a/b" fails
  // because "a" is missing and parents were not asked for, while "c/d" has the same shape and
  // succeeds with them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    TraceCapture trace;
    EXPECT_EQ(CVCFileSystemUtilities().CreateControllerWorkDir(c.dir, c.createParents), c.result);
    // In these cases the result equals the directory's presence afterwards: it is there on
    // success, whether found or made, and a failed call leaves nothing at the path.
    EXPECT_EQ(IsDir(c.dir), c.result);
    EXPECT_THAT(Points(trace), ElementsAre(c.point));
  }
}

// A link in the working directory's place, to a directory elsewhere, is no working directory,
// however the path ends: neither found nor made, and nothing is made where it leads.
TEST(FileSystemUtilities, CreateTakesNoLinkForTheDirectory) {
  TempDir scratch("tolvane-workdir");
  ASSERT_EQ(mkdir((scratch / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((scratch / "elsewhere").c_str(), (scratch / "work").c_str()), 0);
  // A trailing "/" or "/." makes the system resolve the link, so a plain status query on those
  // forms would report a directory. They have to be refused just like the bare name.
  for (const std::string& dir : {scratch / "work", scratch / "work/", scratch / "work/."}) {
    for (const bool createParents : {false, true}) {
      SCOPED_TRACE(dir + (createParents ? " with parents" : ""));
      TraceCapture trace;
      EXPECT_FALSE(CVCFileSystemUtilities().CreateControllerWorkDir(dir, createParents));
      EXPECT_THAT(Points(trace), ElementsAre("ERR " + kFile + "Can't create directory at " + dir));
    }
  }
  // A creation that went through the link would have left something in its target.
  EXPECT_TRUE(boost::filesystem::is_empty(scratch / "elsewhere"));
}

TEST(FileSystemUtilities, RemoveOfAMissingDirectoryIsAWarningWithAnEmptyPath) {
  TempDir scratch("tolvane-workdir");
  TraceCapture trace;
  const CQelResult<path> result =
      CVCFileSystemUtilities().RemoveControllerWorkDir(scratch / "none");
  EXPECT_FALSE(result.IsSuccess());
  EXPECT_TRUE(result.GetValue().empty());
  EXPECT_THAT(Points(trace), ElementsAre("WRN " + kFile + "Directory " + (scratch / "none") +
                                         " dosen't exists, nothing to remove."));
}

TEST(FileSystemUtilities, RemoveTakesTheTreeAndLeavesWhatItsLinksPointTo) {
  TempDir scratch("tolvane-workdir");
  const std::string work = scratch / "work";
  // Making "ncu/card" with parents also makes "work" and "ncu", which gives the removal nested
  // directories, a file and a link to deal with.
  ASSERT_TRUE(CVCFileSystemUtilities().CreateControllerWorkDir(work + "/ncu/card", true));
  std::ofstream(work + "/ncu/NCUConfig.ini") << "[x]\n";
  ASSERT_EQ(mkdir((scratch / "outside").c_str(), 0700), 0);
  std::ofstream(scratch / "outside/precious") << "keep";
  // The link sits inside the tree to be removed and leads out of it: the link has to go, the
  // directory it names has to stay.
  ASSERT_EQ(symlink((scratch / "outside").c_str(), (work + "/ncu/link").c_str()), 0);

  TraceCapture trace;
  const CQelResult<path> result = CVCFileSystemUtilities().RemoveControllerWorkDir(work);
  EXPECT_TRUE(result.IsSuccess());
  EXPECT_TRUE(result.GetValue().empty());
  EXPECT_FALSE(IsDir(work));
  // A removal that followed the link would have deleted this file.
  EXPECT_TRUE(std::ifstream(scratch / "outside/precious").good());
  EXPECT_THAT(Points(trace),
              ElementsAre("INF " + kFile + "Directory at " + work + " has been removed."));
}

TEST(FileSystemOperationProvider, ADanglingLinkIsALinkThatDoesNotExist) {
  TempDir scratch("tolvane-workdir");
  const path dangling = scratch / "dangling";
  const path link = scratch / "link";
  // The target is never made. Existence is judged by what a link leads to and link status by the
  // link itself, so this one is missing and a link at once, while the link to the scratch
  // directory is both present and a link.
  ASSERT_EQ(symlink((scratch / "nowhere").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(symlink(scratch.path().c_str(), link.c_str()), 0);
  // A backslash is a character of the name, not a separator.
  const path backslashed = scratch / "a\\b";
  std::ofstream(backslashed.string()) << "x";
  const CVCFileSystemOperationProvider provider;
  const IVCFileSystemOperationProvider& predicates = provider;
  EXPECT_FALSE(predicates.IsExisting(dangling));
  EXPECT_TRUE(predicates.IsSymbolicLink(dangling));
  EXPECT_TRUE(predicates.IsExisting(link));
  EXPECT_TRUE(predicates.IsSymbolicLink(link));
  EXPECT_TRUE(predicates.IsExisting(scratch.path()));
  EXPECT_FALSE(predicates.IsSymbolicLink(scratch.path()));
  EXPECT_FALSE(predicates.IsExisting(scratch / "nowhere"));
  EXPECT_FALSE(predicates.IsSymbolicLink(scratch / "nowhere"));
  // If the provider turned the backslash into a slash, this would look for "b" inside a directory
  // "a", which does not exist, and answer false.
  EXPECT_TRUE(predicates.IsExisting(backslashed));
  EXPECT_FALSE(predicates.IsExisting(scratch / "a/b"));
}

// A status query that fails for another reason than a missing element raises.
TEST(FileSystemOperationProvider, AFailedStatusQueryRaises) {
  TempDir scratch("tolvane-workdir");
  std::ofstream(scratch / "file") << "x";
  const CVCFileSystemOperationProvider provider;
  // Looking through a file as if it were a directory fails with ENOTDIR, which counts as
  // missing; a name too long for the system does not.
  EXPECT_FALSE(provider.IsExisting(scratch / "file/below"));
  // 300 bytes is more than the 255 that Linux file systems commonly allow for one name, so the
  // query fails with ENAMETOOLONG rather than with an error that means missing.
  const path tooLong = scratch / std::string(300, 'n');
  EXPECT_THROW(provider.IsExisting(tooLong), boost::filesystem::filesystem_error);
  // The link query must raise as well: answering false would pass off a failed query as an element
  // that is no link.
  EXPECT_THROW(provider.IsSymbolicLink(tooLong), boost::filesystem::filesystem_error);
}

}  // namespace
