#include "korvil/korvil_instance.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvil/korvil_exit.h"
#include "korvil/korvil_state.h"
#include "probe_report.h"
#include "test_support/child_process.h"
#include "test_support/root_only.h"
#include "test_support/scratch.h"

namespace {

using korvil_test::ReadReport;
using tolvane::test::Child;
using tolvane::test::ChildStreams;
using tolvane::test::kNobody;
using tolvane::test::RootOnlyCases;
using tolvane::test::TempDir;

// Probes started from copies of the probe executable, with a runtime directory of their own.
class Probes : public ::testing::Test {
 protected:
  void SetUp() override { chmod(runtime_.path().c_str(), 0700); }

  // A copy of the probe under `name` (in a folder of its own, so any name fits).
  std::string ProbeNamed(const std::string& name) {
    const std::string folder = bin_ / std::to_string(copies_++);
    mkdir(folder.c_str(), 0700);
    const std::string copy = folder + "/" + name;
    std::ifstream in(KORVIL_PROBE_FILE, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    out.close();
    chmod(copy.c_str(), 0700);
    return copy;
  }

  std::unique_ptr<Child> Start(const std::string& program, bool hold = true,
                               std::map<std::string, std::string> environment = {}) {
    environment.emplace("XDG_RUNTIME_DIR", runtime_.path());
    return std::make_unique<Child>(program, std::vector<std::string>{hold ? "hold" : "once"},
                                   environment);
  }

  TempDir runtime_;
  TempDir bin_;
  int copies_ = 0;
};

TEST_F(Probes, ProcessesOfOneExecutableTakeTheLowestFreeNumber) {
  const std::string probe = ProbeNamed("korvil_probe");
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "second killed" : "second ended");
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 1; i <= 4; ++i) {
      children.push_back(Start(probe));
      auto report = ReadReport(*children.back());
      EXPECT_EQ(report["instance"], std::to_string(i));
      EXPECT_EQ(report["slot"], "1");
    }
    EXPECT_EQ(access((runtime_ / "KorvilDLL.InstID.korvil_probe_04").c_str(), F_OK), 0);
    if (killed) {
      children[1]->Kill();
      EXPECT_TRUE(WIFSIGNALED(children[1]->Wait()));
    } else {
      children[1]->CloseStdin();
      EXPECT_EQ(children[1]->Wait(), 0);
    }
    auto fifth = Start(probe);
    EXPECT_EQ(ReadReport(*fifth)["instance"], "2");
    // A sixth while all of those still run takes the next number after them.
    auto sixth = Start(probe);
    EXPECT_EQ(ReadReport(*sixth)["instance"], "5");
  }
}

TEST_F(Probes, ProcessNameIsTheExecutableFileName) {
  const std::string seventy(70, 'n');
  const struct {
    std::string file;
    std::string name;
  } cases[] = {
      {"a.b", "a.b"},
      {"a.b.exe", "a.b"},
      {"Host.EXE", "Host"},
      {".exe", ".exe"},
      {"with space\\and backslash", "with space\\and backslash"},
      {seventy, seventy.substr(0, 59)},
      {std::string(57, 'x') + ".exe", std::string(57, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto child = Start(ProbeNamed(c.file), false);
    auto report = ReadReport(*child);
    EXPECT_EQ(report["name"], c.name);
    EXPECT_EQ(report["instance"], "1");
    EXPECT_EQ(access((runtime_ / ("KorvilDLL.InstID." + c.name + "_01")).c_str(), F_OK), 0);
  }
}

// Without a usable runtime folder no number can be reserved; the process runs on with none.
TEST_F(Probes, RefusedRuntimeFolderLeavesNoInstanceNumber) {
  const std::string probe = ProbeNamed("probe");
  const struct {
    const char* what;
    void (*make)(const std::string& fallback, const std::string& elsewhere);
    const char* instance;
    const char* needsRoot = nullptr;
  } cases[] = {
      {"private folder", [](const std::string&, const std::string&) {}, "1"},
      {"fallback is a link",
       [](const std::string& fallback, const std::string& elsewhere) {
         mkdir(elsewhere.c_str(), 0700);
         ASSERT_EQ(symlink(elsewhere.c_str(), fallback.c_str()), 0);
       },
       "0"},
      {"fallback is not ours",
       [](const std::string& fallback, const std::string&) {
         ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
         ASSERT_EQ(chown(fallback.c_str(), kNobody, kNobody), 0);
       },
       "0", "a folder of somebody else's needs a chown"},
  };
  RootOnlyCases rootOnly;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!rootOnly.Runs(c.what, c.needsRoot)) continue;
    TempDir temp;
    const std::string fallback = temp / ("tolvane-" + std::to_string(geteuid()));
    const std::string elsewhere = temp / "elsewhere";
    c.make(fallback, elsewhere);
    // A runtime directory that is a link is not used either: the fallback is.
    const std::string link = temp / "runtime-link";
    ASSERT_EQ(symlink(runtime_.path().c_str(), link.c_str()), 0);
    Child child(probe, {"once"}, {{"XDG_RUNTIME_DIR", link}, {"TMPDIR", temp.path()}});
    EXPECT_EQ(ReadReport(child)["instance"], c.instance);
    EXPECT_EQ(access((elsewhere + "/KorvilDLL.InstID.probe_01").c_str(), F_OK), -1);
    EXPECT_EQ(access((runtime_ / "KorvilDLL.InstID.probe_01").c_str(), F_OK), -1);
  }
  TOLVANE_SKIP_IF_LEFT_OUT(rootOnly);
}

// A daemon starts with its standard descriptors closed and later points them at /dev/null. The
// lock file that holds its instance number must not be one of them: it would take the daemon's
// output and be closed by the redirection, and a second process would get the same number.
TEST_F(Probes, ClosedStandardDescriptorsLeaveTheInstanceLockAlone) {
  const std::string probe = ProbeNamed("daemon_probe");
  int report[2], hold[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], 3);
  posix_spawn_file_actions_adddup2(&actions, hold[0], 4);
  for (int standard = 0; standard <= 2; ++standard)
    posix_spawn_file_actions_addclose(&actions, standard);
  std::vector<std::string> envText =
      tolvane::test::EnvironmentWith({{"XDG_RUNTIME_DIR", runtime_.path()}});
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string name = probe;
  char mode[] = "daemon";
  char* argv[] = {name.data(), mode, nullptr};
  pid_t daemon = -1;
  ASSERT_EQ(posix_spawn(&daemon, probe.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  close(hold[0]);
  FILE* from = fdopen(report[0], "r");
  char line[256];
  std::string lines;
  while (from != nullptr && fgets(line, sizeof line, from) != nullptr) {
    lines += line;
    if (std::string(line) == "ready\n") break;
  }
  EXPECT_NE(lines.find("instance=1\n"), std::string::npos) << lines;

  // The daemon still holds number 1: a second process takes 2.
  auto second = Start(probe);
  EXPECT_EQ(ReadReport(*second)["instance"], "2");
  // Nothing the daemon wrote to its closed descriptors went into the lock file.
  struct stat lock;
  ASSERT_EQ(stat((runtime_ / "KorvilDLL.InstID.daemon_probe_01").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_size, 0);

  close(hold[1]);
  int status = -1;
  waitpid(daemon, &status, 0);
  EXPECT_EQ(status, 0);
  if (from != nullptr) fclose(from);
}

// The process's own start-up runs before the controller library's entry, its exit after.
TEST_F(Probes, TraceStartUpRunsBeforeTheLibraryEntryAndExitsAfterIt) {
  Child child(KORVIL_ORDER_PROBE_FILE, {},
              {{"XDG_RUNTIME_DIR", runtime_.path()}, {"LD_DEBUG", "files"}},
              ChildStreams::kPipedWithStderr);
  std::vector<std::string> calls;
  std::string report;
  for (std::string line = child.ReadLine(); !line.empty() || !calls.empty() || report.empty();
       line = child.ReadLine()) {
    if (line.empty()) break;
    for (const char* what : {"calling init: ", "calling fini: "}) {
      const std::size_t at = line.find(what);
      if (at == std::string::npos) continue;
      const std::string file = line.substr(at + std::strlen(what));
      const std::string kind = std::string(what).substr(8, 4);
      if (file.find("libkorvil.so") != std::string::npos) calls.push_back(kind + " korvil");
      if (file.find("libtolvane.so") != std::string::npos) calls.push_back(kind + " tolvane");
    }
    if (line.rfind("instance=", 0) == 0) report = line;
  }
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(report, "instance=1");
  const std::vector<std::string> expected = {"init korvil", "init tolvane", "fini tolvane",
                                             "fini korvil"};
  EXPECT_EQ(calls, expected);
}

// The process detach of the start-up callback, by hand (each test runs in a process of its own;
// the library's destructor then does not run it a second time).
void ProcessDetach() { korvil_startup_callback(nullptr, KORVIL_REASON_PROCESS_DETACH, nullptr); }

TEST(ExitSequence, WithNothingAttachedTwoPointsAreCountedAndNothingElseChanges) {
  ASSERT_EQ(korvil_state.initialised, 0);
  std::vector<unsigned char> instance(sizeof korvil_instance);
  std::memcpy(instance.data(), &korvil_instance, sizeof korvil_instance);
  KorvilState state = korvil_state;
  ProcessDetach();
  EXPECT_EQ(korvil_state.pointsBeforeInit, state.pointsBeforeInit + 2);
  state.pointsBeforeInit += 2;
  EXPECT_EQ(std::memcmp(&state, &korvil_state, sizeof state), 0);
  // The instance number goes back after the exit sequence; the rest of the instance stays.
  EXPECT_NE(reinterpret_cast<KorvilInstance*>(instance.data())->instanceMutex, nullptr);
  EXPECT_EQ(korvil_instance.instanceMutex, nullptr);
  reinterpret_cast<KorvilInstance*>(instance.data())->instanceMutex = nullptr;
  EXPECT_EQ(std::memcmp(instance.data(), &korvil_instance, sizeof korvil_instance), 0);
  EXPECT_EQ(korvil_lib_module.labelIndex, 0);
  EXPECT_EQ(korvil_lib_module.levels, korvil_default_levels);
  EXPECT_EQ(korvil_lib_module.sourceFile->nameOffset, 0);
}

// The shared blocks an attach step may hand over: the process leaves both masks; the terminate
// flag is set when the process had no slot or the system mask was already empty.
TEST(ExitSequence, LeavesTheSharedBlocks) {
  const struct {
    const char* what;
    std::uint8_t slot;
    std::uint64_t systemMask, blockMask;
    std::uint64_t systemAfter, blockAfter;
    bool terminate;
  } cases[] = {
      {"others still attached", 3, 0b1100, 0b0101, 0b1000, 0b0001, false},
      {"only this process", 3, 0b0100, 0b0100, 0, 0, false},
      {"mask already empty", 3, 0, 0b0100, 0, 0, true},
      {"no slot", 0, 0b0001, 0b0001, 0b0001, 0b0001, true},
      {"slot 64", 64, (1ull << 63) | 1, 1ull << 63, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    alignas(64) unsigned char system[0x200] = {};
    alignas(64) unsigned char block[0x40] = {};
    const std::uint32_t otherFlags = 0x21;
    std::memcpy(system + KORVIL_SYSTEM_FLAGS_OFFSET, &otherFlags, 4);
    std::memcpy(system + KORVIL_SYSTEM_PROCESS_MASK_OFFSET, &c.systemMask, 8);
    std::memcpy(block + KORVIL_BLOCK_PROCESS_MASK_OFFSET, &c.blockMask, 8);
    korvil_instance.systemHeader = system;
    korvil_instance.processBlock = block;
    korvil_instance.processSlot = c.slot;
    const std::uint32_t before = korvil_state.pointsBeforeInit;
    ProcessDetach();
    std::uint64_t systemAfter, blockAfter;
    std::uint32_t flags;
    std::memcpy(&systemAfter, system + KORVIL_SYSTEM_PROCESS_MASK_OFFSET, 8);
    std::memcpy(&blockAfter, block + KORVIL_BLOCK_PROCESS_MASK_OFFSET, 8);
    std::memcpy(&flags, system + KORVIL_SYSTEM_FLAGS_OFFSET, 4);
    EXPECT_EQ(systemAfter, c.systemAfter);
    EXPECT_EQ(blockAfter, c.blockAfter);
    EXPECT_EQ(flags, otherFlags | (c.terminate ? KORVIL_SYSTEM_TERMINATE_FLAG : 0));
    EXPECT_EQ(korvil_state.pointsBeforeInit - before, c.terminate ? 3u : 2u);
  }
  korvil_instance.systemHeader = nullptr;
  korvil_instance.processBlock = nullptr;
}

// The file of the loaded libkorvil.so, and where it was loaded.
std::string KorvilFile(const void** base) {
  Dl_info info{};
  // A function: the executable may hold a copy of the library's data, never of its code.
  EXPECT_NE(dladdr(reinterpret_cast<const void*>(&korvil_startup_callback), &info), 0);
  *base = info.dli_fbase;
  return info.dli_fname;
}

TEST(Catalogue, ReadOnlySectionHoldsTheFacilityTextsBetweenMarkers) {
  const void* base = nullptr;
  std::ifstream file(KorvilFile(&base), std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), {});
  ASSERT_GT(image.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  auto section = [&](unsigned i) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
    return s;
  };
  const Elf64_Shdr names = section(header.e_shstrndx);
  const Elf64_Shdr* found = nullptr;
  Elf64_Shdr btc{};
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr s = section(i);
    if (std::strcmp(image.data() + names.sh_offset + s.sh_name, ".btc") == 0) {
      btc = s;
      found = &btc;
    }
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(btc.sh_type, static_cast<Elf64_Word>(SHT_PROGBITS));
  EXPECT_TRUE(btc.sh_flags & SHF_ALLOC);
  EXPECT_FALSE(btc.sh_flags & SHF_WRITE);
  EXPECT_FALSE(btc.sh_flags & SHF_EXECINSTR);

  std::vector<std::string> texts;
  const char* data = image.data() + btc.sh_offset;
  for (std::size_t at = 0; at < btc.sh_size && data[at] != '\0';) {
    texts.emplace_back(data + at);
    at += texts.back().size() + 1;
  }
  const std::vector<std::string> expected = {
      "@$<KORVIL:000102030405060708090A0B0C0D0E0F>$@",
      "diag_sw/korvil/src/korvil_trace.cpp",
      "diag_sw/korvil_lib/source/main/korvil_exit.cpp",
      "diag_sw/korvil/src/korvil_cmd.cpp",
      "diag_sw/korvil/src/korvil_mem.cpp",
      "diag_sw/korvil/src/korvil_time.cpp",
      "diag_sw/korvil/src/os_mem.cpp",
      "Korvil V05.11  2019/08/13 09:00",
      ">>> Exit",
      ">>> Thread terminating",
      "... Thread terminated",
      "### Exit without thread termination = %Xh",
      "Set terminate flag",
      "... Exit",
      "@$</KORVIL>$@",
  };
  EXPECT_EQ(texts, expected);

  // The facility's own records take their path from the loaded section.
  const char* loaded = static_cast<const char*>(base) + btc.sh_addr;
  const char* path = korvil_lib_module.sourceFile->path;
  EXPECT_GE(path, loaded);
  EXPECT_LT(path, loaded + btc.sh_size);
  EXPECT_STREQ(path, "diag_sw/korvil_lib/source/main/korvil_exit.cpp");
  EXPECT_STREQ(korvil_lib_module.name, "korvil_lib");
}

}  // namespace
