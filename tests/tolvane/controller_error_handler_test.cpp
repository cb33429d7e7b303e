/*
 * Checks how file errors are passed on to a report provider. A locked file is reported as kind 2
 * with the id of a process that has it open, or 0 if there is none; a filesystem error that
 * involves a link is reported as kind 3 with 0. The fixture starts real child processes to hold
 * files open, and a recording provider keeps what it was told and answers as configured. Tests
 * then compare the return value, the recorded reports and the trace points.
 */
#include "tolvane/vccontrollererrorhandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "test_processes/holder_processes.h"
#include "test_support/scratch.h"
#include "trace_points.h"

namespace {

using boost::filesystem::path;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using tolvane::test::HolderProcesses;
using tolvane::test::Points;
using tolvane::test::TempDir;
using tolvane::test::TraceCapture;

const std::string kFile = "vccontrollererrorhandler.cpp ";

class RecordingProvider : public IVCErrorReportProvider {
 public:
  explicit RecordingProvider(bool accepts = true) : m_accepts(accepts) {}
  bool SetLastErrorInfo(int errorKind, DWORD value) const override {
    // Recorded before the answer is given, so a test can also see reports that the provider
    // refused.
    reports.emplace_back(errorKind, value);
    return m_accepts;
  }
  // Mutable because the interface's method is const and still has to add to it.
  mutable std::vector<std::pair<int, DWORD>> reports;

 private:
  bool m_accepts;
};

class ControllerErrorHandler : public ::testing::Test {
 protected:
  // The file must exist before a test runs, since a missing one is refused before its holders are
  // looked up.
  void SetUp() override {
    program_ = HolderProcesses::CopyProgram(scratch_.path(), "holder");
    ASSERT_FALSE(program_.empty());
    std::ofstream(file_) << "held";
  }
  // Starts a child that is told to open the file and returns its id in the type the provider
  // receives. A failed start is only an EXPECT, because the ASSERT macros cannot be used in a
  // function that returns a value.
  DWORD Hold(const std::string& file) {
    const pid_t pid = children_.Start(program_, {"--open", file});
    EXPECT_GT(pid, 0);
    return static_cast<DWORD>(pid);
  }

  // The order of the members matters. file_ is built from scratch_, and handler_ borrows the
  // address of provider_. Destruction runs in reverse, so children_ goes before the directory and
  // handler_ before its provider.
  TempDir scratch_{"tolvane-errors"};
  std::string program_;
  std::string file_ = scratch_ / "held.bin";
  HolderProcesses children_;
  RecordingProvider provider_;
  CVCControllerErrorHandler handler_{&provider_};
};

TEST_F(ControllerErrorHandler, ReportsTheProcessThatHoldsTheElement) {
  const DWORD holder = Hold(file_);
  TraceCapture trace;
  EXPECT_TRUE(handler_.ReportProcessLockedFilesystemElementError(file_));
  EXPECT_THAT(provider_.reports, ElementsAre(Pair(2, holder)));
  EXPECT_THAT(Points(trace), ElementsAre("INF " + kFile + "LastError has been updated."));
}

TEST_F(ControllerErrorHandler, WithTwoHoldersReportsTheLowestProcessId) {
  const DWORD first = Hold(file_);
  const DWORD second = Hold(file_);
  EXPECT_TRUE(handler_.ReportProcessLockedFilesystemElementError(file_));
  // Process ids need not rise with start order, so the expected id is computed rather than taken
  // to be the first.
  EXPECT_THAT(provider_.reports, ElementsAre(Pair(2, std::min(first, second))));
}

// Finding no holder is not a failure: the report still goes out, with 0 as the process id, after a
// warning.
TEST_F(ControllerErrorHandler, AnElementNobodyHoldsIsReportedWithZero) {
  TraceCapture trace;
  EXPECT_TRUE(handler_.ReportProcessLockedFilesystemElementError(file_));
  EXPECT_THAT(provider_.reports, ElementsAre(Pair(2, 0u)));
  EXPECT_THAT(Points(trace), ElementsAre("WRN " + kFile + "No process identifed for " + file_ + "!",
                                         "INF " + kFile + "LastError has been updated."));
}

// A backslash is a character of the name: the path reaches the trace and the query as it is.
TEST_F(ControllerErrorHandler, KeepsABackslashInTheName) {
  const std::string odd = scratch_ / "a\\b";
  std::ofstream(odd) << "x";
  const DWORD holder = Hold(odd);
  TraceCapture trace;
  EXPECT_TRUE(handler_.ReportProcessLockedFilesystemElementError(odd));
  EXPECT_THAT(provider_.reports, ElementsAre(Pair(2, holder)));
  // Drops the entries of the successful report, so the match below sees only those for the missing
  // file.
  trace.Restart();
  EXPECT_FALSE(handler_.ReportProcessLockedFilesystemElementError(scratch_ / "c\\d"));
  EXPECT_THAT(Points(trace),
              ElementsAre("ERR " + kFile + (scratch_ / "c\\d") + " does not exist!"));
}

TEST_F(ControllerErrorHandler, FailuresBeforeTheProviderIsAsked) {
  // A link whose target does not exist passes the existence check but fails in the search for
  // holders, which gives the second case its different message.
  ASSERT_EQ(symlink((scratch_ / "gone").c_str(), (scratch_ / "dangling").c_str()), 0);
  const struct {
    std::string element;
    std::string point;
  } cases[] = {
      {scratch_ / "missing", "ERR " + kFile + (scratch_ / "missing") + " does not exist!"},
      // The link is there, the file it names is not: nobody can be found holding it.
      {scratch_ / "dangling",
       "ERR " + kFile + "Can't determine owner process for " + (scratch_ / "dangling") + "!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    TraceCapture trace;
    EXPECT_FALSE(handler_.ReportProcessLockedFilesystemElementError(c.element));
    EXPECT_THAT(Points(trace), ElementsAre(c.point));
  }
  // Both cases end before a report is made, so the provider must have heard nothing.
  EXPECT_THAT(provider_.reports, IsEmpty());
}

// The constructor accepts null; the failure comes with each report. Nobody holds the file, yet
// there is no warning about a missing process, which shows that the provider is checked before the
// holders are looked up.
TEST_F(ControllerErrorHandler, ANullProviderFailsBothReports) {
  const CVCControllerErrorHandler handler(nullptr);
  CQelFilesystemError linked(file_, true, 0);
  TraceCapture trace;
  EXPECT_FALSE(handler.ReportProcessLockedFilesystemElementError(file_));
  EXPECT_FALSE(handler.ReportFilesystemError(linked));
  EXPECT_THAT(Points(trace), ElementsAre("ERR " + kFile + "Can't access error report provider!",
                                         "ERR " + kFile + "Can't access error report provider!"));
}

TEST_F(ControllerErrorHandler, ARefusingProviderFailsBothReports) {
  const RecordingProvider refusing(false);
  const CVCControllerErrorHandler handler(&refusing);
  const CVCControllerErrorHandler copy(handler);  // copies share the borrowed provider
  CQelFilesystemError linked(file_, true, 0);
  TraceCapture trace;
  EXPECT_FALSE(copy.ReportProcessLockedFilesystemElementError(file_));
  EXPECT_FALSE(copy.ReportFilesystemError(linked));
  // Both reports reached the provider before it refused them, so the false results come from its
  // answer.
  EXPECT_THAT(refusing.reports, ElementsAre(Pair(2, 0u), Pair(3, 0u)));
  EXPECT_THAT(Points(trace), ElementsAre("WRN " + kFile + "No process identifed for " + file_ + "!",
                                         "ERR " + kFile + "Failed to set last error!",
                                         "ERR " + kFile + "Failed to set last error!"));
}

// Without a detected link the call succeeds and reports nothing. With one it reports kind 3, and
// the value is 0 even though the error was built with 40. Neither case writes to the trace, unlike
// a successful process report.
TEST_F(ControllerErrorHandler, AFilesystemErrorIsReportedOnlyWhenALinkWasDetected) {
  CQelFilesystemError plain(file_, false, 16);
  CQelFilesystemError linked(file_, true, 40);
  TraceCapture trace;
  EXPECT_TRUE(handler_.ReportFilesystemError(plain));
  EXPECT_THAT(provider_.reports, IsEmpty());
  EXPECT_TRUE(handler_.ReportFilesystemError(linked));
  EXPECT_THAT(provider_.reports, ElementsAre(Pair(3, 0u)));
  EXPECT_THAT(Points(trace), IsEmpty());
}

}  // namespace
