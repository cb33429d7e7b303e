// Copies of a small test program, started and stopped by the tests: each test runs its own copy
// of the program file (a file of its own, so that the processes of that executable are only the
// test's), and everything it started is killed and reaped at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tolvane::test {

class HolderProcesses {
 public:
  HolderProcesses() = default;
  HolderProcesses(const HolderProcesses&) = delete;
  HolderProcesses& operator=(const HolderProcesses&) = delete;
  ~HolderProcesses() { StopAll(); }

  // A copy of the holder program at dir/name; empty when it can't be made.
  static std::string CopyProgram(const std::string& dir, const std::string& name) {
    const std::string target = dir + "/" + name;
    {
      std::ifstream in(TOLVANE_TEST_HOLDER, std::ios::binary);
      std::ofstream out(target, std::ios::binary);
      out << in.rdbuf();
      if (!in || !out) return {};
    }
    return chmod(target.c_str(), 0755) == 0 ? target : std::string();
  }

  // Starts the program with the arguments and waits until it says it is ready (a minute at
  // most: a busy machine may be slow to start it); -1 on failure.
  pid_t Start(const std::string& program, const std::vector<std::string>& args = {}) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    char byte = 0;
    pollfd wait{ready[0], POLLIN, 0};
    const bool ok = spawned == 0 && poll(&wait, 1, 60000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (spawned != 0) return -1;
    m_running.push_back(pid);
    if (!ok) {
      Stop(pid);
      return -1;
    }
    return pid;
  }

  // Kills and reaps the process.
  void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    m_running.erase(std::remove(m_running.begin(), m_running.end(), pid), m_running.end());
  }

  // Kills the process and waits until it is a zombie (a minute at most), without reaping it
  // (StopAll does).
  bool KillLeavingZombie(pid_t pid) {
    kill(pid, SIGKILL);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream in(stat);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  void StopAll() {
    while (!m_running.empty()) Stop(m_running.back());
  }

 private:
  std::vector<pid_t> m_running;
};

// The process ids a program prints (pidof, fuser), sorted; `found` false when it could not run.
inline std::vector<unsigned long> IdsPrintedBy(const std::string& command, bool& found) {
  std::vector<unsigned long> ids;
  FILE* pipe = popen(command.c_str(), "r");
  found = pipe != nullptr;
  if (pipe == nullptr) return ids;
  unsigned long id = 0;
  while (std::fscanf(pipe, " %lu", &id) == 1) ids.push_back(id);
  pclose(pipe);
  std::sort(ids.begin(), ids.end());
  return ids;
}

inline bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace tolvane::test
