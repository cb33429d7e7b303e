// Joining a shared trace buffer that is not as its creator and its writers leave it: made only
// in part, damaged, or holding a writer that stopped for a while.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korvil/korvil_instance.h"
#include "korvil/korvil_state.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"
#include "test_support/child_process.h"
#include "test_support/ipc_names.h"
#include "test_support/shared_buffer_name.h"

namespace {

namespace layout = korvil_attach::layout;
using tolvane::test::Child;
using tolvane::test::RunInChild;
using tolvane::test::SharedBufferName;

bool Exists(const std::string& name) {
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

std::vector<std::uint8_t> ObjectBytes(const std::string& name) {
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  std::vector<std::uint8_t> bytes;
  if (fd < 0) return bytes;
  bytes.resize(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
  EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  close(fd);
  return bytes;
}

// Attaches a fresh process to the buffer as a writer would (and, with `viewerToo`, opens it as
// the viewer does): 0 when refused with a reason that holds `reason`, 1 when not, 2 when a
// refusal took longer than `atOnce` (when given); a crash shows as 128 + its signal. Only the
// calls are timed, not the child's start and end, which a busy machine may make slow.
int RefusedInAChild(const std::string& name, const std::string& reason, bool viewerToo,
                    std::chrono::milliseconds atOnce = std::chrono::milliseconds::zero()) {
  return RunInChild([&] {
    using Clock = std::chrono::steady_clock;
    korvil_attach::Options options;
    options.bufferName = name;
    const Clock::time_point start = Clock::now();
    if (korvil_attach::Attach(options)) return 1;
    const Clock::duration attachTook = Clock::now() - start;
    const std::string attachError = korvil_attach::LastError();
    std::string openError = reason;
    korvil_attach::Mapping mapping;
    const Clock::time_point opening = Clock::now();
    if (viewerToo && korvil_attach::OpenExisting(name, mapping, openError)) return 1;
    const Clock::duration openTook = Clock::now() - opening;
    if (attachError.find(reason) == std::string::npos ||
        openError.find(reason) == std::string::npos) {
      std::fprintf(stderr, "attach: %s\nopen: %s\n", attachError.c_str(), openError.c_str());
      return 1;
    }
    if (atOnce > Clock::duration::zero() && (attachTook > atOnce || openTook > atOnce)) {
      using std::chrono::duration_cast;
      using std::chrono::milliseconds;
      std::fprintf(stderr, "refused after %lld ms (attach), %lld ms (open)\n",
                   static_cast<long long>(duration_cast<milliseconds>(attachTook).count()),
                   static_cast<long long>(duration_cast<milliseconds>(openTook).count()));
      return 2;
    }
    return 0;
  });
}

// The default geometry of the attach step, with four segments.
layout::Geometry DefaultGeometryOfFourSegments() {
  korvil_attach::Options defaults;
  layout::Geometry g;
  g.labels = defaults.labels;
  g.messages = defaults.messages;
  g.strings = defaults.strings;
  g.segmentBytes = defaults.segmentBytes;
  g.segments = 4;
  return g;
}

// A creator that ends (as if killed) while it makes the buffer: after creating the object and
// writing the magic value, or before even that.
void CreatorEndsWhileMaking(const std::string& name, bool beforeTheMagic) {
  ASSERT_EQ(
      RunInChild([&] {
        korvil_attach::Mapping mapping;
        std::string error;
        if (!korvil_attach::CreateOrJoin(name, DefaultGeometryOfFourSegments(), mapping, error) ||
            !mapping.created)
          return 1;
        if (beforeTheMagic) std::memset(mapping.base, 0, sizeof layout::kMagic);
        return 0;  // _exit: its descriptors and mappings go with it
      }),
      0);
}

TEST(KorvilSharedJoin, ABufferWhoseCreatorDiedWhileMakingItIsRefusedAsStaleAndRemoved) {
  for (const bool beforeTheMagic : {false, true}) {
    SCOPED_TRACE(beforeTheMagic ? "before the magic value" : "after the magic value");
    SharedBufferName buffer("unfinished");
    CreatorEndsWhileMaking(buffer.name(), beforeTheMagic);
    // A joiner waits two seconds for a creator that is still there.
    EXPECT_EQ(RefusedInAChild(buffer.name(), "left unfinished", true, std::chrono::seconds(1)), 0)
        << "2: not refused at once, but after waiting for a creator that is gone";
    std::string error;
    EXPECT_TRUE(korvil_attach::RemoveShared(buffer.name(), error)) << error;
    EXPECT_FALSE(Exists(buffer.name()));
  }
}

TEST(KorvilSharedJoin, ABufferStillBeingMadeIsNotRemoved) {
  SharedBufferName buffer("making");
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  Child creator([&] {
    close(toParent[0]);
    korvil_attach::Mapping mapping;
    std::string error;
    const bool made =
        korvil_attach::CreateOrJoin(buffer.name(), DefaultGeometryOfFourSegments(), mapping, error);
    const char answer = made && mapping.created ? 'm' : 'x';
    if (write(toParent[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();  // killed by the test while it makes the buffer
  });
  close(toParent[1]);
  char answer = 0;
  ASSERT_EQ(read(toParent[0], &answer, 1), 1);
  close(toParent[0]);
  ASSERT_EQ(answer, 'm');
  EXPECT_EQ(RunInChild([&] {
              std::string error;
              if (korvil_attach::RemoveShared(buffer.name(), error)) return 1;
              return error.find("still being made") != std::string::npos ? 0 : 2;
            }),
            0);
  EXPECT_TRUE(Exists(buffer.name()));
  creator.Kill();
  creator.Wait();
  std::string error;
  EXPECT_TRUE(korvil_attach::RemoveShared(buffer.name(), error)) << error;
}

// A finished buffer of one writer, left there when it ended.
void WriteBuffer(const std::string& name) {
  Child writer(PROBE, {"write", name, "3"});
  EXPECT_EQ(writer.ReadLine(), "slot 1");
  writer.CloseStdin();
  ASSERT_EQ(writer.Wait(), 0);
}

// The buffer `name` mapped as the viewer maps it.
struct Opened {
  explicit Opened(const std::string& name) {
    std::string error;
    EXPECT_TRUE(korvil_attach::OpenExisting(name, mapping, error)) << error;
  }
  ~Opened() { korvil_attach::Unmap(mapping); }
  KorvilHeader& header() {
    return *reinterpret_cast<KorvilHeader*>(base() + mapping.offsets.header);
  }
  layout::SystemHeader& system() { return *reinterpret_cast<layout::SystemHeader*>(base()); }
  layout::ProcessBlock& block() {
    return *reinterpret_cast<layout::ProcessBlock*>(base() + mapping.offsets.process);
  }
  std::uint8_t* base() { return mapping.base; }
  korvil_attach::Mapping mapping;
};

TEST(KorvilSharedJoin, AWriterRefusesABufferWhoseLocksOrTableCountsAreDamaged) {
  struct Case {
    const char* what;
    std::function<void(Opened&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"a lock that is no mutex",
       [](Opened& b) {
         std::memset(b.base() + b.mapping.offsets.mutexes, 0xFF, layout::kMutexBytes);
       },
       "trace lock"},
      {"a lock of this process alone",
       [](Opened& b) {
         auto* lock = reinterpret_cast<pthread_mutex_t*>(b.base() + b.mapping.offsets.mutexes);
         pthread_mutex_init(lock, nullptr);
       },
       "trace lock"},
      {"a label count beyond the table",
       [](Opened& b) {
         b.header().labelCount = static_cast<std::uint16_t>(b.mapping.geometry.labels + 1);
       },
       "exceed"},
      {"a reference region beyond the table",
       [](Opened& b) {
         b.header().refStart = static_cast<std::uint16_t>(b.mapping.geometry.labels + 1);
       },
       "exceed"},
      {"a message count beyond the table",
       [](Opened& b) {
         b.header().messageCount = static_cast<std::uint16_t>(b.mapping.geometry.messages + 1);
       },
       "exceed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedBufferName buffer("damaged");
    WriteBuffer(buffer.name());
    {
      Opened opened(buffer.name());
      ASSERT_NE(opened.base(), nullptr);
      c.damage(opened);
    }
    const std::vector<std::uint8_t> before = ObjectBytes(buffer.name());
    EXPECT_EQ(RefusedInAChild(buffer.name(), c.reason, false), 0);
    EXPECT_TRUE(ObjectBytes(buffer.name()) == before) << "written into";
  }
}

TEST(KorvilSharedJoin, AStoppedWriterKeepsItsSlotAndItsExitClearsOnlyARowItStillHolds) {
  SharedBufferName buffer("stopped");
  Child holder(PROBE, {"hold", buffer.name()});
  ASSERT_EQ(holder.ReadLine(), "slot 1");
  Opened opened(buffer.name());
  ASSERT_NE(opened.base(), nullptr);
  layout::ProcessRow& row = opened.block().rows[0];
  const pid_t holderPid = static_cast<pid_t>(row.pid);
  ASSERT_EQ(kill(holderPid, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its trace thread is stopped too
  __atomic_store_n(&row.lifeSignNs, std::uint64_t{1}, __ATOMIC_RELAXED);  // long silent
  {
    Child joiner(PROBE, {"write", buffer.name(), "1"});
    EXPECT_EQ(joiner.ReadLine(), "slot 2") << "the stopped writer's slot was given away";
    joiner.CloseStdin();
    EXPECT_EQ(joiner.Wait(), 0);
  }
  EXPECT_EQ(layout::ReclaimSlots(opened.base(), opened.mapping.offsets, layout::kStaleLifeSignNs),
            0u);
  EXPECT_EQ(layout::LoadMask(opened.system().processMask) & 1u, 1u);

  // Its row now held by another live process (this one), as if the slot had gone to it.
  __atomic_store_n(&row.pid, static_cast<std::uint32_t>(getpid()), __ATOMIC_RELEASE);
  ASSERT_EQ(kill(holderPid, SIGCONT), 0);
  holder.CloseStdin();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(layout::LoadMask(opened.system().processMask) & 1u, 1u) << "its exit cleared the bit";
  EXPECT_EQ(layout::LoadMask(&opened.block().mask) & 1u, 1u) << "its exit cleared the row's bit";
  EXPECT_EQ(__atomic_load_n(&row.state, __ATOMIC_ACQUIRE), layout::kRowLive);
  EXPECT_EQ(row.pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(opened.system().flags & KORVIL_SYSTEM_TERMINATE_FLAG, 0u) << "others are still there";

  // A silent row is freed once its pid names another process than the one that joined.
  const std::uint64_t started = layout::ProcessStartTicks(static_cast<std::uint32_t>(getpid()));
  ASSERT_NE(started, 0u);
  __atomic_store_n(&row.lifeSignNs, std::uint64_t{1}, __ATOMIC_RELAXED);
  row.startTicks = started;
  EXPECT_EQ(layout::ReclaimSlots(opened.base(), opened.mapping.offsets, layout::kStaleLifeSignNs),
            0u);
  row.startTicks = started + 1;
  EXPECT_EQ(layout::ReclaimSlots(opened.base(), opened.mapping.offsets, layout::kStaleLifeSignNs),
            1u);
}

}  // namespace
