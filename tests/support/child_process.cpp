/*
 * Starts a child with posix_spawn or fork and, if asked, connects it to the test by two pipes. The
 * test writes to the child through a bare descriptor and reads its output through a buffered FILE.
 * A pid_ above 0 marks a child that is still to be waited for; Wait clears it and keeps the
 * status, so a later Wait returns the same value. The destructor closes stdin before it waits,
 * because a child that reads to the end of its input would not end otherwise.
 */
#include "test_support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tolvane::test {

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Drops the inherited entry for an empty value too: {"A", ""} removes A, and {"A", "1"} leaves
    // one entry for A, not two.
    if (changes.count(name) == 0) result.push_back(text);
  }
  for (const auto& [name, value] : changes)
    if (!value.empty()) result.push_back(name + "=" + value);
  return result;
}

Child::Child(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment, ChildStreams streams) {
  const bool piped = streams != ChildStreams::kInherited;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (piped && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (piped) {
    // The duplicates lose the close-on-exec flag and survive in the program, while the original
    // ends close there. If the child kept in[1], it would never see the end of its own stdin.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (streams == ChildStreams::kPipedWithStderr)
      posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  }
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = EnvironmentWith(environment);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (piped) {
    close(in[0]);
    // While the test held this write end, ReadAll would never reach the end of the output.
    close(out[1]);
    stdin_ = in[1];
    stdout_ = fdopen(out[0], "r");
  }
}

Child::Child(const std::function<void()>& body) {
  pid_ = fork();
  if (pid_ == 0) {
    body();
    _exit(0);
  }
}

Child::~Child() {
  CloseStdin();
  Wait();
  if (stdout_ != nullptr) fclose(stdout_);
}

std::string Child::ReadLine() {
  char buffer[4096];
  // fgets takes at most 4095 characters, so a line of 5000 comes back as 4095 and then 905.
  if (stdout_ == nullptr || fgets(buffer, sizeof buffer, stdout_) == nullptr) return {};
  std::string line = buffer;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string Child::ReadAll() {
  std::string all;
  char buffer[4096];
  while (stdout_ != nullptr && fgets(buffer, sizeof buffer, stdout_) != nullptr) all += buffer;
  return all;
}

bool Child::WriteLine(const std::string& line) {
  if (stdin_ < 0) return false;
  const std::string text = line + "\n";
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(stdin_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Child::CloseStdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

void Child::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

int Child::Wait() {
  if (pid_ > 0) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may go to another process, which a later Kill must not hit.
    pid_ = -1;
  }
  return status_;
}

}  // namespace tolvane::test
