// Every system call of every way to make or open a section, made to fail in turn through the
// wrapper seam: the call gives false and leaves nothing behind (no descriptor, no view, no name
// in /dev/shm). And a real full /dev/shm, where the system can give one: the maker fails instead
// of the host dying of a bus error on the first touch of a page the file system can't supply.
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brunsel/VCShmHeader.h"
#include "brunsel/VCShmHelper.h"
#include "halvek/QelWinAPIWrapper.h"
#include "test_support/child_process.h"
#include "test_support/counting_shm_api.h"
#include "test_support/ipc_names.h"
#include "test_support/small_dev_shm.h"

namespace {

using tolvane::test::CountingShmApi;
using tolvane::test::IpcObjectsWithTag;
using tolvane::test::Narrow;
using tolvane::test::UniqueIpcName;

// The real calls, counted; the call numbered `failAt` (from 1; 0: none) fails with the error
// that call would meet on a machine out of descriptors, space or memory.
class FaultyApi : public CountingShmApi {
 public:
  explicit FaultyApi(int failAt) : failAt_(failAt) {}

  int calls = 0;
  std::string failed;  // the kind of call that failed

 private:
  bool Fails(Call call) override {
    struct Fault {
      int error;
      const char* kind;
    };
    static const Fault kFaults[] = {
        {EMFILE, "open"}, {ENOSPC, "size"}, {EIO, "stat"}, {ENOMEM, "map"}, {EIO, "owner"}};
    if (++calls != failAt_) return false;
    const Fault& fault = kFaults[static_cast<int>(call)];
    failed = fault.kind;
    errno = fault.error;
    return true;
  }
  int failAt_;
};

std::shared_ptr<IQelWinAPIWrapper> RealApi() { return std::make_shared<CQelWinAPIWrapper>(); }

struct Path {
  const char* what;
  bool creates;
  bool keepsFirstStep;  // a failed second step leaves the object as the first step made it
  // Makes or opens the section `name` with an object on `api`, which it keeps in `keep`.
  std::function<bool(const std::shared_ptr<FaultyApi>& api, const std::wstring& name,
                     std::shared_ptr<void>& keep)>
      run;
};

template <class T>
T& Keep(std::shared_ptr<void>& keep, std::shared_ptr<T> object) {
  keep = object;
  return *object;
}

std::shared_ptr<CVCShmHeader> Header(const std::shared_ptr<FaultyApi>& api) {
  return std::make_shared<CVCShmHeader>(std::make_shared<CVCShmHelper>(api));
}

const std::vector<Path>& Paths() {
  static const std::vector<Path> paths = {
      {"helper create", true, false,
       [](auto api, auto name, auto& keep) {
         return Keep(keep, std::make_shared<CVCShmHelper>(api)).CreateSharedMemory(name, 8192);
       }},
      {"helper open", false, false,
       [](auto api, auto name, auto& keep) {
         return Keep(keep, std::make_shared<CVCShmHelper>(api)).OpenSharedMemory(name, 4096);
       }},
      {"helper open without size check", false, false,
       [](auto api, auto name, auto& keep) {
         return Keep(keep, std::make_shared<CVCShmHelper>(api))
             .OpenSharedMemoryWithoutSizeCheck(name);
       }},
      {"helper open and attach", false, false,
       [](auto api, auto name, auto& keep) {
         return Keep(keep, std::make_shared<CVCShmHelper>(api))
             .OpenAndAttachSharedMemoryWithoutSizeCheck(name);
       }},
      {"helper open, then attach", false, true,
       [](auto api, auto name, auto& keep) {
         auto& helper = Keep(keep, std::make_shared<CVCShmHelper>(api));
         return helper.OpenSharedMemoryWithoutSizeCheck(name) && helper.AttachSharedMemory();
       }},
      {"create with header", true, false,
       [](auto api, auto name, auto& keep) {
         return Keep(keep, Header(api)).CreateSharedMemoryWithHeader(name, 1024);
       }},
      {"create without header", true, false,
       [](auto api, auto name, auto& keep) {
         return Keep(keep, Header(api)).CreateSharedMemoryWithoutHeader(name, 4096);
       }},
      {"open with header", false, false,
       [](auto api, auto name, auto& keep) {
         return Keep(keep, Header(api)).OpenSharedMemoryWithHeader(name);
       }},
      {"open without header", false, false,
       [](auto api, auto name, auto& keep) {
         return Keep(keep, Header(api)).OpenSharedMemoryWithoutHeader(name, 4096);
       }},
  };
  return paths;
}

TEST(ShmFaults, EveryFailingCallOfEveryPathFailsItAndLeavesNothingBehind) {
  int injected = 0;
  for (const Path& path : Paths()) {
    SCOPED_TRACE(path.what);
    // A section for the paths that open: one with a header, which every open path accepts.
    const std::wstring existing = UniqueIpcName("existing");
    CVCShmHeader section(std::make_shared<CVCShmHelper>(RealApi()));
    ASSERT_TRUE(section.CreateSharedMemoryWithHeader(existing, 8192));

    int calls = 0;
    {
      const auto api = std::make_shared<FaultyApi>(0);
      std::shared_ptr<void> keep;
      const std::wstring name = path.creates ? UniqueIpcName("made") : existing;
      ASSERT_TRUE(path.run(api, name, keep));
      calls = api->calls;
      ASSERT_GT(calls, 0);
    }
    for (int failAt = 1; failAt <= calls; ++failAt) {
      const auto api = std::make_shared<FaultyApi>(failAt);
      const std::wstring name = path.creates ? UniqueIpcName("made") : existing;
      std::shared_ptr<void> keep;
      const bool result = path.run(api, name, keep);
      SCOPED_TRACE("failing call " + std::to_string(failAt) + " (" + api->failed + ")");
      ++injected;
      EXPECT_FALSE(result);
      if (!path.keepsFirstStep) {
        EXPECT_EQ(api->open, 0) << "a descriptor stayed open";
      }
      EXPECT_EQ(api->mapped, 0) << "a view stayed mapped";
      if (path.creates) {
        EXPECT_EQ(IpcObjectsWithTag(Narrow(name)), std::vector<std::string>{})
            << "the half-made section stayed";
      }
      keep.reset();
      EXPECT_EQ(api->open, 0);
      EXPECT_EQ(api->mapped, 0);
    }
  }
  std::printf("%d failing calls injected\n", injected);
}

// What the maker does on a /dev/shm too small for the section, in the child: 0 when it failed
// cleanly and a section that fits is made afterwards; a bus error ends the child with SIGBUS.
int MakeOnSmallDevShm() {
  const std::wstring name = UniqueIpcName("full");
  for (const bool header : {true, false}) {
    CVCShmHeader section(std::make_shared<CVCShmHelper>(RealApi()));
    const bool made = header ? section.CreateSharedMemoryWithHeader(name, 1u << 20)
                             : section.CreateSharedMemoryWithoutHeader(name, 1u << 20);
    if (made) return 1;
    if (!IpcObjectsWithTag(Narrow(name)).empty()) return 2;
  }
  CVCShmHeader small(std::make_shared<CVCShmHelper>(RealApi()));
  if (!small.CreateSharedMemoryWithHeader(name, 1024) || !small.ResetSharedMemory()) return 3;
  return 0;
}

TEST(ShmFaults, AMakerOnAFullDevShmFailsInsteadOfFaulting) {
  std::string why;
  const int status = tolvane::test::WithSmallDevShm(MakeOnSmallDevShm, why);
  if (status == -1) GTEST_SKIP() << why;
  EXPECT_NE(status, 128 + SIGBUS) << "a bus error on the first touch of the section";
  EXPECT_EQ(status, 0) << "1: made a section larger than the file system; 2: left its name; "
                          "3: a section that fits was not made";
}

}  // namespace
