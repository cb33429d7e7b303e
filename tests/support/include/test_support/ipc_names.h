// Names of semaphores and shared memories for tests. Suites of other builds run beside ours on
// the same machine, so every name carries this process's id; and at the end of the process a
// check fails the run if /dev/shm still holds anything with it. Header-only.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tolvane::test {

// "tlvt-<pid>-": the part every test object name of this process starts with.
inline std::string IpcTag() { return "tlvt-" + std::to_string(getpid()) + "-"; }

// A name no other process and no other call of this process uses.
inline std::wstring UniqueIpcName(const std::string& what) {
  static int next = 0;
  const std::string name = IpcTag() + std::to_string(++next) + "-" + what;
  return std::wstring(name.begin(), name.end());
}

inline std::string Narrow(const std::wstring& name) {
  return std::string(name.begin(), name.end());
}

// Entries of /dev/shm that carry the tag: shared memories by their name, semaphores as
// "sem.<name>".
inline std::vector<std::string> IpcObjectsWithTag(const std::string& tag) {
  std::vector<std::string> found;
  if (DIR* dir = opendir("/dev/shm")) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.find(tag) != std::string::npos) found.push_back(name);
    }
    closedir(dir);
  }
  return found;
}

class NoIpcObjectLeftBehind : public ::testing::Environment {
 public:
  void SetUp() override { tag_ = IpcTag(); }
  void TearDown() override {
    EXPECT_EQ(IpcObjectsWithTag(tag_), std::vector<std::string>{})
        << "semaphores or shared memories left in /dev/shm";
  }

 private:
  std::string tag_;
};

inline const bool kNoIpcObjectLeftBehindRegistered =
    (::testing::AddGlobalTestEnvironment(new NoIpcObjectLeftBehind), true);

}  // namespace tolvane::test
