// The attach step's system calls go through the seam the libraries share, so that faults reach
// them: a buffer that can't be mapped fails the attach with its reason and leaves the process
// unattached (a later attach still works), and a ring that can't grow refuses the writers that
// find every segment owned, and counts them, instead of growing.
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "halvek/QelWinAPIWrapper.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "test_support/own_process.h"

KORVIL_MODULE("tolvane");

namespace {

constexpr std::size_t kSegment = 4096;

// The real calls; the anonymous mapping numbered `failAt` (from 1; 0: none) fails as on a
// machine out of memory.
class FailingMaps : public CQelWinAPIWrapper {
 public:
  explicit FailingMaps(int failAt) : failAt_(failAt) {}
  void* MapAnonymousMemory(std::size_t bytes, bool shared) override {
    if (++maps == failAt_) {
      errno = ENOMEM;
      return nullptr;
    }
    return CQelWinAPIWrapper::MapAnonymousMemory(bytes, shared);
  }
  std::atomic<int> maps{0};

 private:
  int failAt_;
};

korvil_attach::Options SmallRing(const std::shared_ptr<FailingMaps>& system) {
  korvil_attach::Options options;
  options.segmentBytes = kSegment;
  options.ringBytes = 4 * kSegment;
  options.maxRingBytes = 4 * 8 * kSegment;
  options.system = system;
  return options;
}

TEST(KorvilAttachFaults, ABufferThatCannotBeMappedFailsTheAttachWithItsReason) {
  if (tolvane::test::RanInOwnProcess()) return;
  const auto failing = std::make_shared<FailingMaps>(1);
  EXPECT_FALSE(korvil_attach::Attach(SmallRing(failing)));
  EXPECT_EQ(korvil_attach::LastError(), "no memory for the trace buffer");
  EXPECT_FALSE(korvil_attach::IsAttached());
  EXPECT_EQ(failing->maps, 1);

  const auto working = std::make_shared<FailingMaps>(0);
  ASSERT_TRUE(korvil_attach::Attach(SmallRing(working)));
  EXPECT_EQ(working->maps, 1);
  const auto mark = korvil_attach::MarkNow();
  KORVIL_TRACE(KORVIL_LEVEL_INF, "attached at last");
  EXPECT_EQ(korvil_attach::LinesSince(mark).size(), 1u);
}

struct Growth {
  const char* name;
  int failAt;       // which mapping fails: the buffer's is the first, the first growth's the second
  bool refuses;     // whether writers that find every segment owned are refused
  int mapsAtLeast;  // mappings asked for
};

class KorvilAttachGrowthFaults : public ::testing::TestWithParam<Growth> {};

// Sixteen threads at once hold the four segments and more; the ring grows for them unless the
// growth's mapping fails.
TEST_P(KorvilAttachGrowthFaults, AFailedGrowthRefusesWhatFindsNoSegment) {
  const Growth& c = GetParam();
  const auto system = std::make_shared<FailingMaps>(c.failAt);
  TOLVANE_ATTACH_IN_OWN_PROCESS(SmallRing(system));
  constexpr int kThreads = 16;
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&waiting, t] {
      KORVIL_TRACE(KORVIL_LEVEL_INF, "w %d", t);
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
    });
  for (auto& thread : threads) thread.join();
  const korvil_attach::AllocatorCounts counts = korvil_attach::Counts();
  EXPECT_EQ(counts.refused > 0, c.refuses) << counts.refused << " refused";
  EXPECT_GE(system->maps, c.mapsAtLeast);
  EXPECT_EQ(korvil_attach::ReadSince(korvil_attach::Mark{}).size() + counts.refused,
            std::size_t{kThreads});
}

INSTANTIATE_TEST_SUITE_P(Cases, KorvilAttachGrowthFaults,
                         ::testing::Values(Growth{"grows", 0, false, 2},
                                           Growth{"growth_fails", 2, true, 2}),
                         [](const ::testing::TestParamInfo<Growth>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
