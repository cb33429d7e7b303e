// Hostile input from outside: object names in the NCU configuration that try to leave the
// namespace or break its limits, configuration files that are no regular file or far too large,
// and command documents nested beyond the parser's limit or holding code units that are no
// character. Each fails cleanly, with its trace point, and reaches no other object. And a
// working-directory removal while another process swaps the tree's directories for links to
// the outside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "brunsel/VCShmHeader.h"
#include "brunsel/VCShmHelper.h"
#include "halvek/IQelLockObject.h"
#include "halvek/QelSemaphoreObject.h"
#include "halvek/QelWinAPIWrapper.h"
#include "kernel/text_encoding.h"
#include "ncu_config_fixture.h"
#include "recording_listener.h"
#include "test_support/child_process.h"
#include "test_support/ipc_names.h"
#include "tolvane/vcfilesystemutilities.h"
#include "tolvane/vcncuconfigreader.h"
#include "tolvane/vcperformcommanddistributor.h"
#include "tolvane/vcsemaphorecreator.h"
#include "tolvane/vcshmcreator.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tolvane::test::ConfigFile;
using tolvane::test::IpcObjectsWithTag;
using tolvane::test::Narrow;
using tolvane::test::StartChild;
using tolvane::test::TempDir;
using tolvane::test::TraceCapture;
using tolvane::test::TraceLines;
using tolvane::test::UniqueIpcName;
using tolvane::test::WaitChild;

struct HostileName {
  const char* what;
  std::string name;
};

// Names that point elsewhere or that no object may carry; `victim` is the name of an object
// that exists, which none of them may reach.
std::vector<HostileName> HostileNames(const std::string& tag, const std::string& victim) {
  return {
      {"a slash before the victim", "x/" + victim},
      {"a leading slash", "/" + victim},
      {"up and back into /dev/shm", "../shm/" + victim},
      {"dot dot", ".."},
      {"dot", "."},
      {"300 characters", tag + std::string(300 - tag.size(), 'n')},
      {"empty", ""},
  };
}

TEST(HostileInput, SemaphoreNamesFromTheConfigurationReachNoOtherObject) {
  const std::string tag = tolvane::test::IpcTag() + "hostile-sem-";
  const std::wstring victimName = UniqueIpcName("victim");
  CQelSemaphoreObject victim(1, 1, victimName);
  ASSERT_TRUE(victim.IsValid());
  for (const HostileName& n : HostileNames(tag, Narrow(victimName))) {
    SCOPED_TRACE(n.what);
    const ConfigFile config("[Sem]\nSemaphoreName=" + n.name +
                            "\nSemaphoreClientCount=1\nSemaphoreInitCount=1\n");
    CVCSemaphoreCreator creator(&config.reader());
    EXPECT_TRUE(creator.CreateSemaphoreFromConfig(L"Sem")) << "the object is made, invalid";
    EXPECT_FALSE(creator.GetLockObject()->IsValid());
    EXPECT_FALSE(creator.GetLockObject()->Lock(0));
    TraceCapture trace;
    EXPECT_FALSE(creator.OpenSemaphoreFromConfig(L"Sem"));
    EXPECT_THAT(TraceLines(trace),
                ElementsAre("ERR tolvane vcsemaphorecreator.cpp could not open semaphore \"" +
                            n.name + "\" !"));
  }
  EXPECT_TRUE(victim.Lock(0)) << "no hostile name took the victim's count";
  EXPECT_EQ(IpcObjectsWithTag(tag), std::vector<std::string>{});
}

TEST(HostileInput, SharedMemoryNamesFromTheConfigurationReachNoOtherObject) {
  const std::string tag = tolvane::test::IpcTag() + "hostile-shm-";
  const std::wstring victimName = UniqueIpcName("victim");
  CVCShmHeader victim(std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
  ASSERT_TRUE(victim.CreateSharedMemoryWithHeader(victimName, 1024));
  for (const HostileName& n : HostileNames(tag, Narrow(victimName))) {
    for (const char* type : {"0", "1"}) {
      SCOPED_TRACE(std::string(n.what) + ", type " + type);
      const ConfigFile config("[Shm]\nSharedMemoryName=" + n.name +
                              "\nSharedMemorySize=1\nSharedMemoryType=" + type + "\n");
      CVCShmCreator creator(&config.reader(), std::make_shared<CQelWinAPIWrapper>());
      TraceCapture trace;
      EXPECT_FALSE(creator.OpenShMFromConfig(L"Shm"));
      EXPECT_FALSE(creator.GetShmAccessObj()->IsValid());
      EXPECT_THAT(TraceLines(trace),
                  ElementsAre("INF tolvane vcshmcreator.cpp OpenShMFromConfig called",
                              "ERR tolvane vcshmcreator.cpp open shared memory \"" + n.name +
                                  "\" failed !"));
    }
  }
  EXPECT_EQ(IpcObjectsWithTag(tag), std::vector<std::string>{});
}

// A semaphore "X" lives in the shared-memory folder as "sem.X": a shared memory of that name would
// be the semaphore's own memory. Made first, it would give the semaphore a count of 0 from its
// zeroed bytes, whatever its configuration says, so that its first wait never ends; opened, it
// would let a write into the section change the semaphore's count.
TEST(HostileInput, ASharedMemoryNameReachesNoSemaphore) {
  const std::wstring name = UniqueIpcName("alias");
  {
    CVCShmHeader section(std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
    EXPECT_FALSE(section.CreateSharedMemoryWithoutHeader(L"sem." + name, 4096));
    CQelSemaphoreObject semaphore(1, 1, name);
    ASSERT_TRUE(semaphore.IsValid());
    EXPECT_TRUE(semaphore.Lock(0)) << "the semaphore has the count it was made with";
    CVCShmHeader opened(std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
    EXPECT_FALSE(opened.OpenSharedMemoryWithoutHeader(L"sem." + name, 1));
    const ConfigFile config("[Shm]\nSharedMemoryName=sem." + Narrow(name) +
                            "\nSharedMemorySize=1\nSharedMemoryType=1\n");
    CVCShmCreator creator(&config.reader(), std::make_shared<CQelWinAPIWrapper>());
    EXPECT_FALSE(creator.OpenShMFromConfig(L"Shm"));
  }
  EXPECT_EQ(IpcObjectsWithTag(tolvane::test::IpcTag()), std::vector<std::string>{});
}

// Configuration files that are no file to read: each reads as empty, at once.
TEST(HostileInput, ConfigurationFilesThatAreNoRegularFileOrTooLargeReadAsEmpty) {
  TempDir dir;
  const std::string fifo = dir / "fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = dir / "loop.ini";
  ASSERT_EQ(symlink((dir / "loop2.ini").c_str(), loop.c_str()), 0);
  ASSERT_EQ(symlink(loop.c_str(), (dir / "loop2.ini").c_str()), 0);
  const std::string folder = dir / "folder.ini";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // 100 MB of one line, a valid section before it.
  const std::string oneLine = dir / "one_line.ini";
  {
    std::ofstream out(oneLine, std::ios::binary);
    out << "[NCU]\nSemaphoreCount=1\nSemaphoreSection1=";
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) out << block;
  }
  for (const std::string& file : {fifo, loop, folder, oneLine}) {
    SCOPED_TRACE(file);
    const CVCNcuConfigReader reader(file);
    std::map<unsigned int, std::wstring> sections;
    EXPECT_FALSE(reader.GetSemaphoreSections(sections));
    EXPECT_TRUE(sections.empty());
    std::wstring name;
    EXPECT_FALSE(reader.GetSemaphoreName(L"NCU", name));
  }
}

std::wstring Nested(unsigned levels, const std::wstring& inner) {
  std::wstring text = L"<commands>";
  for (unsigned i = 0; i < levels; ++i) text += L"<n>";
  text += inner;
  for (unsigned i = 0; i < levels; ++i) text += L"</n>";
  return text + L"</commands>";
}

// Too deep a document is invalid. A code unit that is no character stands as U+FFFD in the
// parsed text, so the command it is in is unknown and skipped.
TEST(HostileInput, CommandDocumentsBeyondTheLimitsOrWithNoCharactersCallNothing) {
  const std::wstring command =
      L"<command name=\"SetTimeout\" parameterCount=\"1\" parameter1=\"1\"/>";
  const std::string invalid = "ERR tolvane vcperformcommanddistributor.cpp Invalid command!";
  const std::string unknown =
      "WRN tolvane vcperformcommanddistributor.cpp Unknown command Set\xEF\xBF\xBDTimeout has "
      "been received, no action performed";
  const struct {
    const char* what;
    std::wstring text;
    bool distributed;
    std::string lastTrace;
  } cases[] = {
      {"100000 levels", Nested(100000, command), false, invalid},
      {"a million levels", Nested(1000000, command), false, invalid},
      {"a control character", L"<commands>\x01</commands>", false, invalid},
      {"a lone surrogate",
       L"<commands><command name=\"Set\xD800Timeout\" parameterCount=\"1\"/></commands>", true,
       unknown},
      {"invalid UTF-8, decoded with U+FFFD in place of the byte",
       kernel::Utf8ToWide(
           "<commands><command name=\"Set\xC3Timeout\" parameterCount=\"1\"/></commands>"),
       true, unknown},
      {"a code unit beyond Unicode",
       std::wstring(L"<commands><command name=\"Set") + static_cast<wchar_t>(0x110000) +
           L"Timeout\" parameterCount=\"1\"/></commands>",
       true, unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tolvane::test::RecordingListener listener;
    TraceCapture trace;
    EXPECT_EQ(CVCPerformCommandDistributor(&listener).DistributeCommand(c.text.c_str()),
              c.distributed);
    EXPECT_THAT(listener.calls, IsEmpty());
    const auto lines = TraceLines(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.lastTrace);
  }
}

// While the controller's working directory is removed, another process keeps renaming its
// directories away and putting links to a directory outside in their place. Whatever the
// removal reports, nothing outside is touched, and an element it stopped at lies in the tree.
TEST(HostileInput, WorkingDirectoryRemovalRacingAProcessThatSwapsInLinks) {
  TempDir scratch("tolvane-race");
  const std::string outside = scratch / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  constexpr int kFiles = 20;
  for (int i = 0; i < kFiles; ++i) std::ofstream(outside + "/f" + std::to_string(i)) << "keep";
  constexpr int kDirs = 200;
  int stopped = 0;
  int swapped = 0;  // directories the other process moved away before the removal took them
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::string work = scratch / ("work" + std::to_string(round));
    for (int i = 0; i < kDirs; ++i) {
      const std::string dir = work + "/d" + std::to_string(i);
      ASSERT_TRUE(CVCFileSystemUtilities().CreateControllerWorkDir(dir + "/sub", true));
      for (int j = 0; j < 3; ++j) std::ofstream(dir + "/sub/g" + std::to_string(j)) << "x";
    }
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t swapper = StartChild([&] {
      close(go[1]);
      char start;
      if (read(go[0], &start, 1) != 1) return 1;
      for (int i = kDirs - 1; i >= 0; --i) {
        const std::string dir = work + "/d" + std::to_string(i);
        const std::string moved =
            scratch / ("moved" + std::to_string(round) + "_" + std::to_string(i));
        if (rename(dir.c_str(), moved.c_str()) == 0) (void)!symlink(outside.c_str(), dir.c_str());
      }
      return 0;
    });
    ASSERT_GE(swapper, 0);
    close(go[0]);
    (void)!write(go[1], "g", 1);
    close(go[1]);
    const CQelResult<boost::filesystem::path> result =
        CVCFileSystemUtilities().RemoveControllerWorkDir(work);
    EXPECT_EQ(WaitChild(swapper), 0);
    for (int i = 0; i < kFiles; ++i)
      ASSERT_TRUE(std::ifstream(outside + "/f" + std::to_string(i)).good()) << "file " << i;
    for (int i = 0; i < kDirs; ++i) {
      const std::string moved =
          scratch / ("moved" + std::to_string(round) + "_" + std::to_string(i));
      if (access(moved.c_str(), F_OK) == 0) ++swapped;
    }
    if (!result.IsSuccess() && !result.GetValue().empty()) {
      ++stopped;
      EXPECT_EQ(result.GetValue().string().rfind(work + "/", 0), 0u)
          << "stopped outside the tree: " << result.GetValue().string();
    }
  }
  std::printf("%d directories swapped for links during 5 removals, %d removals stopped\n", swapped,
              stopped);
}

}  // namespace
