#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "korvil/korvil_state.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_levels.h"
#include "korvil_attach/korvil_shared.h"
#include "test_support/child_process.h"
#include "test_support/ipc_names.h"

namespace {

using korvil_attach::ImageEntry;
using korvil_attach::Mapping;
using korvil_attach::TraceImage;
using tolvane::test::Child;
using tolvane::test::Narrow;
using tolvane::test::UniqueIpcName;

// A buffer name of this test, removed at the end.
class SharedBuffer {
 public:
  explicit SharedBuffer(const char* what) : name_(Narrow(UniqueIpcName(what))) {}
  ~SharedBuffer() { shm_unlink(("/" + name_).c_str()); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// A probe that says which slot it took.
struct Probe {
  Probe(const std::string& mode, const std::string& name, const std::string& count = "")
      : child(PROBE, count.empty() ? std::vector<std::string>{mode, name}
                                   : std::vector<std::string>{mode, name, count}) {
    slotLine = child.ReadLine();
  }
  Child child;
  std::string slotLine;
};

// A snapshot of the buffer as the viewer reads it.
struct View {
  explicit View(const std::string& name) {
    std::string error;
    EXPECT_TRUE(korvil_attach::OpenExisting(name, mapping, error)) << error;
    if (mapping.base == nullptr) return;
    korvil_attach::Snapshot(mapping.base, mapping.offsets, mapping.geometry, bytes);
    EXPECT_TRUE(image.Open(bytes.data(), bytes.size(), error)) << error;
  }
  ~View() { korvil_attach::Unmap(mapping); }
  std::vector<ImageEntry> Entries() const {
    return image.Entries(korvil_attach::layout::MonotonicNs());
  }
  Mapping mapping;
  std::vector<std::uint8_t> bytes;
  TraceImage image;
};

std::vector<ImageEntry> WithText(const std::vector<ImageEntry>& entries, const std::string& text) {
  std::vector<ImageEntry> found;
  for (const ImageEntry& e : entries)
    if (e.text == text) found.push_back(e);
  return found;
}

TEST(KorvilShared, ThreeWritersOneReaderEveryEntryInOrderWithItsProcess) {
  SharedBuffer buffer("three");
  constexpr unsigned kCount = 3000;
  {
    Probe a("write", buffer.name(), std::to_string(kCount));
    Probe b("write", buffer.name(), std::to_string(kCount));
    Probe c("write", buffer.name(), std::to_string(kCount));
    for (Probe* p : {&a, &b, &c}) p->child.CloseStdin();
    EXPECT_EQ(a.child.Wait(), 0);
    EXPECT_EQ(b.child.Wait(), 0);
    EXPECT_EQ(c.child.Wait(), 0);
    std::set<std::string> slots = {a.slotLine, b.slotLine, c.slotLine};
    EXPECT_EQ(slots, (std::set<std::string>{"slot 1", "slot 2", "slot 3"}));
  }
  View view(buffer.name());
  const std::vector<ImageEntry> entries = view.Entries();
  std::map<std::uint32_t, unsigned> next;  // by pid: the value expected next
  std::set<unsigned> instances;
  for (const ImageEntry& e : entries) {
    if (e.text.rfind("write ", 0) != 0) continue;
    EXPECT_EQ(e.process, "korvil_shared_probe");
    EXPECT_EQ(e.label, "tolvane");
    EXPECT_EQ(e.levelName, "INF");
    EXPECT_EQ(e.file, "korvil_shared_probe.cpp");
    instances.insert(e.instance);
    EXPECT_EQ(e.text, "write " + std::to_string(next[e.pid]++)) << "pid " << e.pid;
  }
  ASSERT_EQ(next.size(), 3u);
  for (const auto& [pid, count] : next) EXPECT_EQ(count, kCount) << "pid " << pid;
  EXPECT_EQ(instances.size(), 3u);
  // One label for the module of all three.
  unsigned tolvaneLabels = 0;
  for (const korvil_attach::ImageLabel& label : view.image.Labels())
    tolvaneLabels += label.name == "tolvane";
  EXPECT_EQ(tolvaneLabels, 1u);
  // Each exit sequence ended its trace thread within the wait and cleared its bit.
  EXPECT_EQ(WithText(entries, "... Thread terminated").size(), 3u);
  EXPECT_EQ(view.image.ProcessMask(), 0u);
  EXPECT_EQ(view.image.Overwritten() + view.image.Refused(), 0u);
}

TEST(KorvilShared, LevelSetFromOutsideIsSeenAtTheNextPointAndPresetsWait) {
  SharedBuffer buffer("levels");
  Probe probe("hold", buffer.name());
  ASSERT_EQ(probe.slotLine, "slot 1");
  probe.child.WriteLine("");
  ASSERT_EQ(probe.child.ReadLine(), "done");
  {
    View view(buffer.name());
    EXPECT_EQ(WithText(view.Entries(), "hold info").size(), 1u);
    std::string error;
    EXPECT_EQ(korvil_attach::SetLabelLevel(view.mapping, "tolvane", 1, error),
              korvil_attach::LevelChange::kSet);
    EXPECT_EQ(korvil_attach::SetLabelLevel(view.mapping, "probe_late", 2, error),
              korvil_attach::LevelChange::kPreset);
    EXPECT_EQ(korvil_attach::SetLabelLevel(view.mapping, "tolvane", 10, error),
              korvil_attach::LevelChange::kRefused);
  }
  probe.child.WriteLine("late");
  ASSERT_EQ(probe.child.ReadLine(), "done");
  View view(buffer.name());
  const std::vector<ImageEntry> entries = view.Entries();
  EXPECT_EQ(WithText(entries, "hold info").size(), 1u) << "level 1 holds INF back";
  EXPECT_EQ(WithText(entries, "hold system error").size(), 2u);
  EXPECT_EQ(WithText(entries, "late warning").size(), 0u) << "the preset level 2 holds WRN back";
  EXPECT_EQ(WithText(entries, "late system warning").size(), 1u);
  for (const korvil_attach::ImageLabel& label : view.image.Labels())
    if (label.name == "probe_late") {
      EXPECT_EQ(label.level, 2u);
      EXPECT_FALSE(label.preset) << "registered now";
    }
  probe.child.CloseStdin();
  EXPECT_EQ(probe.child.Wait(), 0);
}

TEST(KorvilShared, AKilledWriterLeavesItsEntriesAndGivesBackItsSlotSegmentAndLock) {
  SharedBuffer buffer("killed");
  Probe survivor("hold", buffer.name());
  Probe victim("spin", buffer.name(), "100000000");
  Probe locker("lock", buffer.name());
  ASSERT_EQ(locker.child.ReadLine(), "locked");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  victim.child.Kill();
  locker.child.Kill();
  victim.child.Wait();
  locker.child.Wait();
  {
    View view(buffer.name());  // opening the buffer reclaims what the killed left
    EXPECT_EQ(view.image.ProcessMask(), 1u) << "only the survivor's slot is taken";
    const std::vector<ImageEntry> entries = view.Entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const ImageEntry& e) {
      return e.text.rfind("spin ", 0) == 0;
    })) << "the killed writer's entries stay readable";
    for (std::uint32_t i = 0; i < view.mapping.geometry.segments; ++i) {
      const auto* segment = reinterpret_cast<const korvil_attach::layout::SegmentHeader*>(
          view.mapping.base + view.mapping.offsets.segments +
          i * view.mapping.geometry.segmentBytes);
      EXPECT_FALSE(segment->open != 0 && korvil_attach::layout::ProcessGone(segment->pid))
          << "segment " << i << " still owned by a killed process";
    }
  }
  // The survivor goes on, and a new process registers its points through the string lock the
  // killed one held.
  survivor.child.WriteLine("late");
  EXPECT_EQ(survivor.child.ReadLine(), "done");
  Probe late("write", buffer.name(), "5");
  late.child.CloseStdin();
  EXPECT_EQ(late.slotLine, "slot 2") << "the killed processes' slots were free again";
  EXPECT_EQ(late.child.Wait(), 0);
  survivor.child.CloseStdin();
  EXPECT_EQ(survivor.child.Wait(), 0);
  View view(buffer.name());
  EXPECT_EQ(WithText(view.Entries(), "late system warning").size(), 1u);
  EXPECT_EQ(WithText(view.Entries(), "write 4").size(), 1u);
}

TEST(KorvilShared, TheSixtyFifthProcessJoinsWithoutASlot) {
  SharedBuffer buffer("full");
  Probe first("hold", buffer.name());
  ASSERT_EQ(first.slotLine, "slot 1");
  {
    // 63 more slots, held by this (live) process.
    View view(buffer.name());
    auto* system = reinterpret_cast<korvil_attach::layout::SystemHeader*>(view.mapping.base);
    auto* block = reinterpret_cast<korvil_attach::layout::ProcessBlock*>(
        view.mapping.base + view.mapping.offsets.process);
    for (unsigned bit = 1; bit < 64; ++bit) {
      block->rows[bit].pid = static_cast<std::uint32_t>(getpid());
      block->rows[bit].lifeSignNs = korvil_attach::layout::MonotonicNs() + 3600000000000u;
      block->rows[bit].state = korvil_attach::layout::kRowLive;
    }
    __atomic_fetch_or(reinterpret_cast<std::uint64_t*>(system->processMask), ~std::uint64_t{1},
                      __ATOMIC_ACQ_REL);
  }
  Probe extra("write", buffer.name(), "3");
  extra.child.CloseStdin();
  EXPECT_EQ(extra.slotLine, "slot 0");
  EXPECT_EQ(extra.child.Wait(), 0);
  View view(buffer.name());
  const std::vector<ImageEntry> written = WithText(view.Entries(), "write 2");
  ASSERT_EQ(written.size(), 1u) << "it writes all the same";
  EXPECT_EQ(written[0].process, "korvil_shared_probe") << "named from the history";
  EXPECT_EQ(view.image.ProcessMask(), ~std::uint64_t{0}) << "its exit left every bit alone";
  first.child.CloseStdin();
  EXPECT_EQ(first.child.Wait(), 0);
}

TEST(KorvilShared, FollowAgainstAFullSpeedWriterShowsOrCountsEveryEntryOnce) {
  SharedBuffer buffer("follow");
  constexpr unsigned kCount = 300000;
  Probe writer("spin", buffer.name(), std::to_string(kCount));  // a small ring, laps often
  Child follow(TOLVANE_CLI, {"trace", "show", "--follow", buffer.name()});
  EXPECT_EQ(writer.child.Wait(), 0);
  std::istringstream lines(follow.ReadAll());
  EXPECT_EQ(follow.Wait(), 0);
  std::set<std::string> spins;
  std::uint64_t shown = 0;
  std::uint64_t missed = 0;
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    last = line;
    unsigned lost = 0;
    if (std::sscanf(line.c_str(), "### Trace overflow: %u item(s) lost", &lost) == 1) {
      missed += lost;
      continue;
    }
    if (line.rfind("-- ", 0) == 0) continue;
    ++shown;
    const std::size_t at = line.find(" spin ");
    if (at != std::string::npos) {
      EXPECT_TRUE(spins.insert(line.substr(at)).second) << "printed twice: " << line;
    }
  }
  EXPECT_EQ(last, "-- every process of trace buffer " + buffer.name() + " has left");
  View view(buffer.name());
  std::uint64_t others = 0;  // what the writer wrote besides its spins: its exit
  for (const ImageEntry& e : view.Entries()) others += e.text.rfind("spin ", 0) != 0;
  EXPECT_EQ(shown + missed, kCount + others) << shown << " shown, " << missed << " missed";
  EXPECT_GT(view.image.Overwritten(), 0u) << "the writer lapped the ring";
}

}  // namespace
