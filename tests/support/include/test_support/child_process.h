// A child process of a test: a program started with its arguments and a changed environment, or
// a function run in a fork of the test. Its standard input and output may be pipes to the test.
//
//   Child probe(program, {"hold"}, {{"XDG_RUNTIME_DIR", folder}});
//   const std::string line = probe.ReadLine();
//   probe.CloseStdin();
//   EXPECT_EQ(probe.Wait(), 0);
//
//   Child forked([] { ... });  // ends with status 0 after the function
//
//   EXPECT_EQ(RunInChild([] { ... return 0; }), 0);  // the body's result is the exit status
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolvane::test {

// What the child's standard streams are.
enum class ChildStreams {
  kInherited,        // the test's own
  kPiped,            // stdin and stdout are pipes to the test
  kPipedWithStderr,  // as kPiped, and stderr goes into the stdout pipe
};

// This process's environment with `changes` applied; an empty value removes the variable.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes);

class Child {
 public:
  // Starts `program` with `arguments` after its own name, in this process's environment with
  // `environment` applied.
  Child(const std::string& program, const std::vector<std::string>& arguments,
        const std::map<std::string, std::string>& environment = {},
        ChildStreams streams = ChildStreams::kPiped);
  // Runs `body` in a fork of this process, which then ends with status 0 (through _exit, so that
  // nothing of the test's is torn down twice). Its streams are the test's own.
  explicit Child(const std::function<void()>& body);
  // Closes the child's stdin and waits for it.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // One line of its output without the newline; empty at the end.
  std::string ReadLine();
  // The rest of its output.
  std::string ReadAll();
  // Writes a line (a newline is added) to its stdin; false when it cannot.
  bool WriteLine(const std::string& line);
  void CloseStdin();
  void Kill();
  // The wait status, once the child has ended; -1 when there is no child to wait for. Only an
  // interrupted wait is tried again.
  int Wait();

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* stdout_ = nullptr;
  int status_ = -1;
};

// Starts `body` in a forked child process, which leaves with _exit and the body's result: no
// destructor of the parent's objects runs twice.
inline pid_t StartChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  return child;
}

// The child's exit status, or 128 + the signal that ended it; -1 when it can't be had.
inline int WaitChild(pid_t child) {
  int status = 0;
  if (child <= 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int RunInChild(const std::function<int()>& body) { return WaitChild(StartChild(body)); }

}  // namespace tolvane::test
