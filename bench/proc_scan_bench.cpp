// Finding processes under /proc with a few hundred of them running: the running ids of one
// executable beside pidof, the holders of one file beside fuser. The peers are separate
// programs, so their figures include starting them; the start of /bin/true alone is shown as
// that part of their cost, and listing /proc as the floor of any scan.
//
//   proc_scan_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// PROC_SCAN_BENCH_PROCESSES sets how many processes the benchmark starts (default 300).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "halvek/QelFileHandleHelper.h"
#include "halvek/QelProcCtrl.h"

extern char** environ;

namespace {

// A program file of the benchmark's own (a copy of sleep), run that many times; the first two
// copies hold a file open.
class Crowd {
 public:
  Crowd() {
    char pattern[] = "/tmp/proc-scan-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    name = "pscan" + std::to_string(getpid());
    program = dir + "/" + name;
    held = dir + "/held";
    {
      std::ifstream in("/bin/sleep", std::ios::binary);
      std::ofstream out(program, std::ios::binary);
      out << in.rdbuf();
    }
    chmod(program.c_str(), 0755);
    std::ofstream(held) << "held";
    const char* wanted = std::getenv("PROC_SCAN_BENCH_PROCESSES");
    const int count = wanted != nullptr ? std::atoi(wanted) : 300;
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        if (i < 2) open(held.c_str(), O_RDONLY);  // kept across exec
        execl(program.c_str(), name.c_str(), "3600", static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid > 0) children.push_back(pid);
    }
    usleep(200000);  // until every child has exec'd
  }
  ~Crowd() {
    for (const pid_t pid : children) kill(pid, SIGKILL);
    for (const pid_t pid : children) waitpid(pid, nullptr, 0);
    unlink(program.c_str());
    unlink(held.c_str());
    rmdir(dir.c_str());
  }

  std::string dir, name, program, held;
  std::vector<pid_t> children;
};

Crowd& TheCrowd() {
  static Crowd crowd;
  return crowd;
}

int RunQuietly(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

void ProcCtrlPidsOfExecutable(benchmark::State& state) {
  Crowd& crowd = TheCrowd();
  const CQelProcCtrl processControl;
  std::vector<unsigned long> ids;
  for (auto _ : state) {
    processControl.GetAllAbidinglyPIDsOfProcess(crowd.program, ids);
    benchmark::DoNotOptimize(ids.data());
  }
  state.counters["found"] = static_cast<double>(ids.size());
}
BENCHMARK(ProcCtrlPidsOfExecutable)->Unit(benchmark::kMicrosecond);

bool Installed(const char* program) {
  return RunQuietly({"sh", "-c", std::string("command -v ") + program}) == 0;
}

void PidofPeer(benchmark::State& state) {
  Crowd& crowd = TheCrowd();
  if (!Installed("pidof")) state.SkipWithError("pidof is not installed");
  for (auto _ : state) benchmark::DoNotOptimize(RunQuietly({"pidof", crowd.name}));
}
BENCHMARK(PidofPeer)->Unit(benchmark::kMicrosecond);

void FileHandleHelperHolders(benchmark::State& state) {
  Crowd& crowd = TheCrowd();
  const CQelFileHandleHelper handles;
  std::list<QelFileHandleInfo> holders;
  for (auto _ : state) {
    handles.GetFileLockingProcesses(crowd.held, holders);
    benchmark::DoNotOptimize(&holders);
  }
  state.counters["found"] = static_cast<double>(holders.size());
}
BENCHMARK(FileHandleHelperHolders)->Unit(benchmark::kMicrosecond);

void FuserPeer(benchmark::State& state) {
  Crowd& crowd = TheCrowd();
  if (!Installed("fuser")) state.SkipWithError("fuser is not installed");
  for (auto _ : state) benchmark::DoNotOptimize(RunQuietly({"fuser", crowd.held}));
}
BENCHMARK(FuserPeer)->Unit(benchmark::kMicrosecond);

// What starting any program costs: the part of a peer's figure that is not its scan.
void StartTrue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunQuietly({"true"}));
}
BENCHMARK(StartTrue)->Unit(benchmark::kMicrosecond);

// The floor of a scan: listing /proc and nothing else.
void ListProcFloor(benchmark::State& state) {
  TheCrowd();
  for (auto _ : state) {
    DIR* dir = opendir("/proc");
    unsigned entries = 0;
    while (readdir(dir) != nullptr) ++entries;
    closedir(dir);
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(ListProcFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
