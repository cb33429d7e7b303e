// libkorvil.so loaded with dlopen and unloaded while threads that called into it still run:
// a thread that ends after the unload must not call into the library any more.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "korvil/korvil_instance.h"
#include "test_support/scratch.h"

namespace {

using SlotFunction = unsigned (*)();

// A thread that calls into the library once and then waits to be let go.
class Caller {
 public:
  explicit Caller(SlotFunction call)
      : thread_([this, call] {
          const unsigned got = call();
          std::unique_lock<std::mutex> lock(mutex_);
          slot_ = got;
          called_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
        }) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return called_; });
  }
  ~Caller() { End(); }
  unsigned slot() const { return slot_; }
  void End() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool called_ = false, released_ = false;
  unsigned slot_ = 0;
  std::thread thread_;
};

// A copy of the library in a folder of its own, which is also the runtime folder of its locks.
class Dlclose : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(folder.path().c_str(), 0700);
    std::ifstream in(KORVIL_LIBRARY_FILE, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }

  tolvane::test::TempDir folder;
  tolvane::test::ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", folder.path().c_str()};
  const std::string copy = folder / "libkorvil.so.0";
};

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(Dlclose, ThreadsEndingAfterTheUnloadDoNotCallIntoIt) {
  // Twice, so that a second load after an unload starts afresh too.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto slot = reinterpret_cast<SlotFunction>(dlsym(library, "korvil_thread_slot"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot(), 1u);  // the loading thread attached at load

    Caller early(slot), late(slot);
    EXPECT_EQ(early.slot(), 2u);
    EXPECT_EQ(late.slot(), 3u);
    early.End();  // ends while the library is loaded: its slot is given back
    Caller again(slot);
    EXPECT_EQ(again.slot(), 2u);

    // A system header of our own, without a process slot: the exit sequence sets its terminate
    // flag, which shows that the unload ran it.
    auto* instance = static_cast<KorvilInstance*>(dlsym(library, "korvil_instance"));
    ASSERT_NE(instance, nullptr);
    alignas(64) unsigned char system[0x200] = {};
    instance->systemHeader = system;
    EXPECT_EQ(dlclose(library), 0);
    std::uint32_t flags;
    std::memcpy(&flags, system + KORVIL_SYSTEM_FLAGS_OFFSET, sizeof flags);
    EXPECT_EQ(flags, KORVIL_SYSTEM_TERMINATE_FLAG);
    // Really gone: nothing keeps it loaded.
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    late.End();
    again.End();
  }
}

// An unload that is not the end of the process gives back the instance number and its lock
// file's descriptor, so a host that loads and unloads the facility again and again keeps number 1
// and does not run out of descriptors.
TEST_F(Dlclose, EachUnloadGivesTheInstanceNumberBack) {
  const std::size_t before = OpenDescriptors();
  for (int round = 0; round < 120; ++round) {
    void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* instance = static_cast<KorvilInstance*>(dlsym(library, "korvil_instance"));
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->instanceNumber, 1u) << "round " << round;
    ASSERT_EQ(dlclose(library), 0);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  // Nor are its fork handlers left behind: a fork after the unloads calls none of them.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
