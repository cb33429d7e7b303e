// --json as a script reads it: every record-printing command's output parses as one JSON
// document, with names and paths that hold quotes, backslashes, control characters and bytes that
// are no UTF-8 (each such byte as U+FFFD).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/ipc_names.h"
#include "test_support/scratch.h"

namespace {

using nlohmann::json;
using tolvane::test::Child;
using tolvane::test::TempDir;

// A name a script must get back whole: a quote, a backslash, a tab, a newline and an invalid byte.
const std::string kOdd = "odd \"q\" \\ \t\n\xff end";
// What a parser gives back for kOdd: only the byte 0xff differs, replaced by the three bytes of
// U+FFFD in UTF-8. The escapes for quote, backslash, tab and newline are undone by parsing.
const std::string kOddAsJson = "odd \"q\" \\ \t\n\xEF\xBF\xBD end";

// The status is as wait gives it, not the plain exit code: an exit with 1 reads as 1 << 8, that is
// 256.
struct JsonRun {
  int status = -1;
  json document;
};

JsonRun RunJson(const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {}) {
  Child child(TOLVANE_CLI, arguments, environment);
  // Reads to the end of the output before waiting, since a child with more output than a pipe
  // holds would not end until someone reads it.
  const std::string out = child.ReadAll();
  JsonRun run;
  run.status = child.Wait();
  try {
    run.document = json::parse(out);
  } catch (const json::exception& error) {
    // Records the failure but lets the caller go on with a null document, on which at() throws.
    ADD_FAILURE() << arguments[0] << ": " << error.what() << "\n" << out;
  }
  return run;
}

TEST(CliJson, PathsByRoleWithTheirBytesKept) {
  TempDir scratch;
  const std::string data = scratch / kOdd;
  // The odd name becomes a directory in each path printed, so every value has to be escaped.
  const JsonRun run = RunJson({"paths", "--json"}, {{"XDG_DATA_HOME", data}});
  EXPECT_EQ(run.status, 0);
  ASSERT_TRUE(run.document.is_object());
  EXPECT_EQ(run.document.size(), 6u);
  const std::string controller = scratch.path() + "/" + kOddAsJson + "/Keldara/Automation/Talveros";
  EXPECT_EQ(run.document.at("controller-dir"), controller);
  EXPECT_EQ(run.document.at("project-file"), controller + "/machine.vcp");
  EXPECT_EQ(run.document.at("cf-card-dir"), controller + "/ncu/card");
}

TEST(CliJson, ConfigSectionsWithMissingKeysAsNullAndTheProblems) {
  TempDir scratch;
  const std::string file = scratch / "NCUConfig.ini";
  // The memory's section has quotes and a backslash in its name and no SharedMemorySize, so one
  // file tests both the escaping and a missing key.
  std::ofstream(file) << "[NCU]\nSharedMemoryCount=1\nSharedMemorySection1=Odd \"Axis\" \\ x\n"
                         "SemaphoreCount=1\nSemaphoreSection1=SemA\n"
                         "[Odd \"Axis\" \\ x]\nSharedMemoryName=Axis\nSharedMemoryType=1\n"
                         "[SemA]\nSemaphoreName=Lock\nSemaphoreClientCount=2\n"
                         "SemaphoreInitCount=1\n";
  const JsonRun run = RunJson({"config", "--json", file});
  EXPECT_EQ(run.status, 1 << 8);  // the missing size is a problem
  const json& memories = run.document.at("shared-memories");
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(memories[0].at("index"), 1);
  EXPECT_EQ(memories[0].at("section"), "Odd \"Axis\" \\ x");
  EXPECT_EQ(memories[0].at("name"), "Axis");
  // The key is there with the value null; at() would throw if it had been left out.
  EXPECT_TRUE(memories[0].at("size-kbyte").is_null());
  EXPECT_EQ(memories[0].at("type"), 1);
  const json& semaphores = run.document.at("semaphores");
  ASSERT_EQ(semaphores.size(), 1u);
  EXPECT_EQ(semaphores[0].at("client-count"), 2);
  EXPECT_EQ(semaphores[0].at("init-count"), 1);
  // Has to stop the test when the list is empty, because the next line reads its first element
  // unchecked.
  ASSERT_FALSE(run.document.at("problems").empty());
  EXPECT_NE(run.document.at("problems")[0].get<std::string>().find("Odd \"Axis\""),
            std::string::npos);
}

// Until `procs` finds a process of the program `name` (it runs the program, not yet the test's
// fork): false when none comes within a minute.
bool Runs(const std::string& name) {
  // The steady clock keeps the limit at a minute even when the system's time is set meanwhile.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (RunJson({"procs", "--json", name}).status != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    usleep(20000);
  }
  return true;
}

// A program file of the test's own, so that no other process has its name.
class CliJsonProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // Linux keeps 15 characters of a process name. The 7 letters and a process id of up to 7
    // digits make 14, so the name is not cut.
    name_ = "slpjson" + std::to_string(getpid());
    program_ = scratch_ / name_;
    // A copy and not a symbolic link: the system resolves a link, and the process would show the
    // path of the real sleep.
    ASSERT_EQ(std::system(("cp \"$(command -v sleep)\" '" + program_ + "'").c_str()), 0);
  }
  TempDir scratch_;
  std::string name_;
  std::string program_;
};

TEST_F(CliJsonProcesses, ProcsByNameAndByPathAndNoneRunning) {
  const JsonRun none = RunJson({"procs", "--json", name_});
  // Nothing found is exit code 1, yet the document is complete: a record for the name with an
  // empty list.
  EXPECT_EQ(none.status, 1 << 8);
  EXPECT_EQ(none.document, json::parse(R"([{"name":")" + name_ + R"(","pids":[]}])"));

  // Ends by itself after 30 seconds, should the test stop before the Kill.
  Child sleeper(program_, {"30"});
  ASSERT_TRUE(Runs(name_));
  const JsonRun run = RunJson({"procs", "--json", name_, program_});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.document.size(), 2u);
  for (const json& record : run.document) EXPECT_EQ(record.at("pids").size(), 1u) << record;
  EXPECT_EQ(run.document[0].at("name"), name_);
  EXPECT_EQ(run.document[1].at("name"), program_);
  // The records follow the order of the arguments, and the name and the path lead to the same
  // single process.
  EXPECT_EQ(run.document[0].at("pids"), run.document[1].at("pids"));
  sleeper.Kill();
}

TEST_F(CliJsonProcesses, HoldersWithUserAccessAndCommand) {
  const std::string held = scratch_ / kOdd;
  std::ofstream(held) << "data";
  // The test itself is the holder to be found. O_CLOEXEC keeps the descriptor out of the programs
  // started below, which would otherwise be listed as holders too.
  const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Child sleeper(program_, {"30"});
  ASSERT_TRUE(Runs(name_));
  const JsonRun run = RunJson({"holders", "--json", held, program_});
  // Only after the holders run, which has to see the descriptor open.
  close(fd);
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.document.size(), 2u);
  EXPECT_EQ(run.document[0].at("path"), scratch_.path() + "/" + kOddAsJson);
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  bool foundMe = false;
  for (const json& holder : run.document[0].at("holders")) {
    // Other processes may have the file open as well, so only this one's record is checked;
    // foundMe catches the case that it is not there at all.
    if (holder.at("pid") != getpid()) continue;
    foundMe = true;
    EXPECT_EQ(holder.at("user"), me->pw_name);
    EXPECT_EQ(holder.at("uid"), geteuid());
    EXPECT_EQ(holder.at("access"), json::parse(R"(["descriptor"])"));
    std::string command;
    std::getline(std::ifstream("/proc/self/comm"), command);
    EXPECT_EQ(holder.at("command"), command);
  }
  EXPECT_TRUE(foundMe) << run.document;
  // The running program file: its executable and its mapping.
  const json& program = run.document[1].at("holders");
  ASSERT_EQ(program.size(), 1u) << program;
  EXPECT_EQ(program[0].at("access"), json::parse(R"(["map","exe"])"));
  // The command is the system's short process name, hence the cut at 15 characters.
  EXPECT_EQ(program[0].at("command"), name_.substr(0, 15));
  sleeper.Kill();
}

TEST(CliJson, TraceLevelsOfABufferWithAPresetLabel) {
  TempDir scratch;
  const std::string buffer = tolvane::test::Narrow(tolvane::test::UniqueIpcName("json"));
  const std::map<std::string, std::string> environment = {{"TOLVANE_TRACE", buffer},
                                                          {"XDG_RUNTIME_DIR", scratch.path()}};
  // Run for its side effect: with TOLVANE_TRACE set it makes the buffer, which stays after the
  // process has ended for the commands below.
  EXPECT_EQ(RunJson({"paths", "--json"}, environment).status, 0);
  const std::string preset = "pre\"set\\";
  // No process has registered this label, so the level is stored ahead of it, which the record
  // later shows as preset with no channel.
  Child level(TOLVANE_CLI, {"trace", "level", buffer, preset, "wrn"});
  EXPECT_EQ(level.Wait(), 0);
  const JsonRun run = RunJson({"trace", "levels", "--json", buffer});
  const JsonRun list = RunJson({"trace", "list", "--json"});
  // Removes the buffer once both commands have read it and before the first ASSERT, which could
  // leave the test early and the buffer behind.
  shm_unlink(("/" + buffer).c_str());
  EXPECT_EQ(list.status, 0);
  ASSERT_TRUE(list.document.is_array());
  bool listed = false;
  for (const json& record : list.document) {
    // The list covers the whole machine and may hold buffers of other programs.
    if (record.at("name") != buffer) continue;
    listed = true;
    EXPECT_GT(record.at("bytes").get<std::uint64_t>(), 0u);
    EXPECT_TRUE(record.at("problem").is_null()) << record;
    EXPECT_TRUE(record.at("processes").is_array()) << record;
    // The paths run that made the buffer has ended, so no live process is left in it.
    EXPECT_EQ(record.at("live-processes"), 0) << record;
  }
  EXPECT_TRUE(listed) << list.document;
  EXPECT_EQ(run.status, 0);
  ASSERT_TRUE(run.document.is_array());
  std::map<std::string, json> byLabel;
  for (const json& record : run.document) byLabel[record.at("label")] = record;
  ASSERT_EQ(byLabel.count(preset), 1u) << run.document;
  EXPECT_EQ(byLabel[preset], json::parse(R"({"label":"pre\"set\\","level":5,"level-name":"WRN",)"
                                         R"("channel":null,"preset":true})"));
  // This label got into the buffer through the paths run and not by the level command, so it is
  // the counterpart to the preset one.
  ASSERT_EQ(byLabel.count("korvil_lib"), 1u) << run.document;
  EXPECT_EQ(byLabel["korvil_lib"].at("preset"), false);
}

}  // namespace
