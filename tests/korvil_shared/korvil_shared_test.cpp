/*
 * Tests a trace buffer that several processes share, from the outside. Most tests start probe
 * processes that write into a buffer named for the test, and use the lines a probe prints and its
 * end as the signals to go on. The buffer is then read as a copied snapshot, in place while it is
 * written, through a follower, from a saved file or through the command line tool, and the entries
 * found are held against what the probes are known to write. Small rings and very high counts
 * force overwriting, kills leave state behind to be reclaimed, and edited headers and files check
 * that bad input is refused with a fitting error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "korvil/korvil_state.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_follow.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_levels.h"
#include "korvil_attach/korvil_shared.h"
#include "test_support/child_process.h"
#include "test_support/ipc_names.h"
#include "test_support/scratch.h"
#include "test_support/shared_buffer_name.h"
#include "test_support/small_dev_shm.h"

namespace {

using korvil_attach::ImageEntry;
using korvil_attach::Mapping;
using korvil_attach::TraceImage;
using tolvane::test::Child;
using tolvane::test::SharedBufferName;
using tolvane::test::TempDir;

// A probe that says which slot it took.
struct Probe {
  // An empty count is left out of the arguments altogether, so the probe sees argc 3 and takes a
  // count of 0.
  Probe(const std::string& mode, const std::string& name, const std::string& count = "")
      : child(PROBE, count.empty() ? std::vector<std::string>{mode, name}
                                   : std::vector<std::string>{mode, name, count}) {
    // The probe prints this line after its attach succeeded, so waiting for it here means the
    // buffer exists and the slot is taken before the test starts the next process.
    slotLine = child.ReadLine();
  }
  Child child;
  std::string slotLine;
};

// A snapshot of the buffer as the viewer reads it.
struct View {
  // Maps the buffer, copies it into bytes and opens the image on that copy. The result is
  // therefore one moment of the buffer, whatever the writers do afterwards.
  explicit View(const std::string& name) {
    std::string error;
    EXPECT_TRUE(korvil_attach::OpenExisting(name, mapping, error)) << error;
    // A gtest ASSERT cannot be used in a constructor, so a failed open is recorded by the EXPECT
    // above and ends here, before Snapshot would read through a null base.
    if (mapping.base == nullptr) return;
    korvil_attach::Snapshot(mapping.base, mapping.offsets, mapping.geometry, bytes);
    EXPECT_TRUE(image.Open(bytes.data(), bytes.size(), error)) << error;
  }
  ~View() { korvil_attach::Unmap(mapping); }
  // Decodes the copy made in the constructor, so entries written since then do not show up. A test
  // that wants them makes a new View.
  std::vector<ImageEntry> Entries() const {
    return image.Entries(korvil_attach::layout::MonotonicNs());
  }
  // Still the live buffer, unlike bytes and image: tests change levels and process rows through
  // it, and those changes do not reach the image already opened.
  Mapping mapping;
  // Declared before image, so it is destroyed after it and outlives the image opened on its data.
  std::vector<std::uint8_t> bytes;
  TraceImage image;
};

// Compares the whole text, so "write 4" does not also find "write 40", and keeps the entries in
// the order given.
std::vector<ImageEntry> WithText(const std::vector<ImageEntry>& entries, const std::string& text) {
  std::vector<ImageEntry> found;
  for (const ImageEntry& e : entries)
    if (e.text == text) found.push_back(e);
  return found;
}

TEST(KorvilShared, ThreeWritersOneReaderEveryEntryInOrderWithItsProcess) {
  SharedBufferName buffer("three");
  constexpr unsigned kCount = 3000;
  {
    // All three probes attach and then block on stdin, so none can leave and free its slot before
    // the others have joined. That is why three different slots are certain below.
    Probe a("write", buffer.name(), std::to_string(kCount));
    Probe b("write", buffer.name(), std::to_string(kCount));
    Probe c("write", buffer.name(), std::to_string(kCount));
    // The end of stdin lets a probe's getline return and its loop start. Closing the three in a
    // row makes them write side by side.
    for (Probe* p : {&a, &b, &c}) p->child.CloseStdin();
    EXPECT_EQ(a.child.Wait(), 0);
    EXPECT_EQ(b.child.Wait(), 0);
    EXPECT_EQ(c.child.Wait(), 0);
    std::set<std::string> slots = {a.slotLine, b.slotLine, c.slotLine};
    // A set ignores which probe got which slot, but a slot given twice would leave fewer than
    // three lines in it.
    EXPECT_EQ(slots, (std::set<std::string>{"slot 1", "slot 2", "slot 3"}));
  }
  View view(buffer.name());
  const std::vector<ImageEntry> entries = view.Entries();
  std::map<std::uint32_t, unsigned> next;  // by pid: the value expected next
  std::set<unsigned> instances;
  for (const ImageEntry& e : entries) {
    // The buffer also holds points the library writes itself, such as the one for a trace thread
    // that ended, so entries that do not start with the probe's prefix are passed over.
    if (e.text.rfind("write ", 0) != 0) continue;
    EXPECT_EQ(e.process, "korvil_shared_probe");
    EXPECT_EQ(e.label, "tolvane");
    EXPECT_EQ(e.levelName, "INF");
    EXPECT_EQ(e.file, "korvil_shared_probe.cpp");
    instances.insert(e.instance);
    // A pid seen for the first time starts at 0, so its entries must read "write 0", "write 1" and
    // so on. If "write 7" were missing, "write 8" would meet an expected "write 7" and fail.
    EXPECT_EQ(e.text, "write " + std::to_string(next[e.pid]++)) << "pid " << e.pid;
  }
  ASSERT_EQ(next.size(), 3u);
  // The check in the loop cannot notice entries missing at the tail. The final count can: it has
  // to reach 3000 for each pid.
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
  // The exact counts above hold because nothing was lost: all 9000 points and the library's own
  // fit in the ring of default size.
  EXPECT_EQ(view.image.Overwritten() + view.image.Refused(), 0u);
}

TEST(KorvilShared, LevelSetFromOutsideIsSeenAtTheNextPointAndPresetsWait) {
  SharedBufferName buffer("levels");
  Probe probe("hold", buffer.name());
  ASSERT_EQ(probe.slotLine, "slot 1");
  // An empty line asks for one round of the two "hold" points. The probe prints "done" after
  // writing them, so a View made after that answer contains them.
  probe.child.WriteLine("");
  ASSERT_EQ(probe.child.ReadLine(), "done");
  {
    View view(buffer.name());
    EXPECT_EQ(WithText(view.Entries(), "hold info").size(), 1u);
    std::string error;
    EXPECT_EQ(korvil_attach::SetLabelLevel(view.mapping, "tolvane", 1, error),
              korvil_attach::LevelChange::kSet);
    // No process has registered "probe_late" yet, so the level has to be kept until its first
    // point turns up. The "late" line further down causes that.
    EXPECT_EQ(korvil_attach::SetLabelLevel(view.mapping, "probe_late", 2, error),
              korvil_attach::LevelChange::kPreset);
    // A refused level must leave the old one in place: the INF point stays held back after this
    // call because level 1 still applies.
    EXPECT_EQ(korvil_attach::SetLabelLevel(view.mapping, "tolvane", 10, error),
              korvil_attach::LevelChange::kRefused);
  }
  // "late" repeats the two "hold" points and adds those of the second module, so one line tests
  // both the changed level and the preset one.
  probe.child.WriteLine("late");
  ASSERT_EQ(probe.child.ReadLine(), "done");
  View view(buffer.name());
  const std::vector<ImageEntry> entries = view.Entries();
  // The one entry is from the first round, before the level was changed. The system error passes
  // at level 1 and so appears for both rounds.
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
  SharedBufferName buffer("killed");
  // Started first so that it holds slot 1, which is what the mask of 1 further down stands for.
  Probe survivor("hold", buffer.name());
  // The count is far more than it can write before the kill, so it dies in the middle of its loop
  // with a segment in use.
  Probe victim("spin", buffer.name(), "100000000");
  Probe locker("lock", buffer.name());
  // Printed once the string lock is held. Killing the process before this line could leave no held
  // lock to recover from.
  ASSERT_EQ(locker.child.ReadLine(), "locked");
  ASSERT_EQ(victim.child.ReadLine(), "spinning") << "killed while it writes, with entries written";
  victim.child.Kill();
  locker.child.Kill();
  // A killed child keeps its entry in the process table until its parent waits for it. Reaping
  // both here makes their pids really gone before the View below looks for dead owners.
  victim.child.Wait();
  locker.child.Wait();
  {
    View view(buffer.name());  // opening the buffer reclaims what the killed left
    EXPECT_EQ(view.image.ProcessMask(), 1u) << "only the survivor's slot is taken";
    const std::vector<ImageEntry> entries = view.Entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const ImageEntry& e) {
      return e.text.rfind("spin ", 0) == 0;
    })) << "the killed writer's entries stay readable";
    // Walks the segment headers in the live mapping rather than in the snapshot. Segment i starts
    // at the segment area plus i times the segment size. An open segment is fine as long as its
    // owner lives, since the survivor may hold one.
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
  // The second module's points have to be registered under the string lock, so this answer shows
  // that the lock is usable again, not merely that the survivor is alive.
  EXPECT_EQ(survivor.child.ReadLine(), "done");
  Probe late("write", buffer.name(), "5");
  late.child.CloseStdin();
  EXPECT_EQ(late.slotLine, "slot 2") << "the killed processes' slots were free again";
  EXPECT_EQ(late.child.Wait(), 0);
  survivor.child.CloseStdin();
  EXPECT_EQ(survivor.child.Wait(), 0);
  View view(buffer.name());
  EXPECT_EQ(WithText(view.Entries(), "late system warning").size(), 1u);
  // A count of 5 gives "write 0" to "write 4", so this is the newcomer's last point.
  EXPECT_EQ(WithText(view.Entries(), "write 4").size(), 1u);
}

// Read in place while a writer laps the ring: each segment is copied when the walk reaches it
// and left out when it was claimed again since the image was opened, so what shows is never
// torn, and the segments merge into write order.
TEST(KorvilShared, ALiveImageReadWhileTheRingLapsShowsWholeSegmentsInWriteOrder) {
  SharedBufferName buffer("inplace");
  // The count is high enough to keep the writer going through all rounds until it is killed. It
  // therefore writes no exit points, and the walk may insist on "spin" texts.
  Probe writer("spin", buffer.name(), "100000000");
  ASSERT_EQ(writer.child.ReadLine(), "spinning");
  Mapping mapping;
  std::string error;
  ASSERT_TRUE(korvil_attach::OpenExisting(buffer.name(), mapping, error)) << error;
  std::size_t shown = 0;
  for (int round = 0; round < 20; ++round) {
    TraceImage image;
    ASSERT_TRUE(image.OpenLive(mapping.base, mapping.offsets, mapping.geometry, error)) << error;
    // Starts as (0, 0, 0), and the comparison below is strict, so even the first entry must have a
    // key above that.
    std::tuple<std::uint32_t, std::uint64_t, std::uint32_t> last{};
    std::uint64_t claim = 0;
    unsigned long spin = 0;
    image.ForEach(korvil_attach::layout::MonotonicNs(), [&](const ImageEntry& e) {
      // Tuples compare from left to right: the epoch decides first, then the claim within it, then
      // the offset inside the segment. Equal keys fail too, which catches an entry shown twice.
      const auto key = std::make_tuple(e.epoch, e.claim, e.offset);
      EXPECT_LT(last, key) << "out of write order: " << e.text;
      last = key;
      // In a lambda an ASSERT returns from the lambda alone. It keeps a torn text away from stoul,
      // which would throw on it, while the walk goes on with the next entry.
      ASSERT_EQ(e.text.rfind("spin ", 0), 0u) << "torn: " << e.text;
      const unsigned long n = std::stoul(e.text.substr(5));
      // Numbers must follow one another within one claim, as "spin 41" and "spin 42" do. Between
      // two claims a jump is allowed, because a segment that was claimed again during the walk is
      // left out.
      if (e.claim == claim) {
        EXPECT_EQ(n, spin + 1) << "a gap inside one segment";
      }
      claim = e.claim;
      spin = n;
      ++shown;
    });
  }
  writer.child.Kill();
  writer.child.Wait();
  korvil_attach::Unmap(mapping);
  // Without this the test would also pass if every walk came back empty and no check ever ran.
  EXPECT_GT(shown, 0u);
}

TEST(KorvilShared, TheSixtyFifthProcessJoinsWithoutASlot) {
  SharedBufferName buffer("full");
  Probe first("hold", buffer.name());
  ASSERT_EQ(first.slotLine, "slot 1");
  {
    // 63 more slots, held by this (live) process.
    View view(buffer.name());
    // The rows and the mask are written straight into the shared mapping, so the next process to
    // attach finds a full table without 63 more processes being started.
    auto* system = reinterpret_cast<korvil_attach::layout::SystemHeader*>(view.mapping.base);
    auto* block = reinterpret_cast<korvil_attach::layout::ProcessBlock*>(
        view.mapping.base + view.mapping.offsets.process);
    // Bit 0 belongs to the first probe, which took slot 1, so the loop fills bits 1 to 63.
    for (unsigned bit = 1; bit < 64; ++bit) {
      block->rows[bit].pid = static_cast<std::uint32_t>(getpid());
      // One hour ahead in nanoseconds (3600 s times 1000000000), so that these rows, which nobody
      // refreshes, do not look abandoned during the test.
      block->rows[bit].lifeSignNs = korvil_attach::layout::MonotonicNs() + 3600000000000u;
      block->rows[bit].state = korvil_attach::layout::kRowLive;
    }
    // Sets bits 1 to 63 after their rows are filled, so a process that sees a bit also finds its
    // row complete. The atomic OR keeps whatever other processes do to the same word at that
    // moment.
    __atomic_fetch_or(reinterpret_cast<std::uint64_t*>(system->processMask), ~std::uint64_t{1},
                      __ATOMIC_ACQ_REL);
  }
  Probe extra("write", buffer.name(), "3");
  extra.child.CloseStdin();
  // Slot 0 stands for no slot: the attach succeeds all the same, and the probe goes on to write
  // its three points.
  EXPECT_EQ(extra.slotLine, "slot 0");
  EXPECT_EQ(extra.child.Wait(), 0);
  View view(buffer.name());
  const std::vector<ImageEntry> written = WithText(view.Entries(), "write 2");
  ASSERT_EQ(written.size(), 1u) << "it writes all the same";
  EXPECT_EQ(written[0].process, "korvil_shared_probe") << "named from the history";
  // The first probe still runs, so its bit belongs in the mask as well. A process without a slot
  // that cleared some bit on leaving would show up here as a zero.
  EXPECT_EQ(view.image.ProcessMask(), ~std::uint64_t{0}) << "its exit left every bit alone";
  first.child.CloseStdin();
  EXPECT_EQ(first.child.Wait(), 0);
}

TEST(KorvilShared, FollowAgainstAFullSpeedWriterShowsOrCountsEveryEntryOnce) {
  SharedBufferName buffer("follow");
  constexpr unsigned kCount = 300000;
  Probe writer("spin", buffer.name(), std::to_string(kCount));  // a small ring, laps often
  // The probe is already writing when the follower starts, so the entries overwritten before its
  // first look have to turn up in its lost counts too.
  Child follow(TOLVANE_CLI, {"trace", "show", "--follow", "--exit-when-idle", buffer.name()});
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
    // sscanf returns 1 once the number has been read. Such lines may come many times in one run,
    // so their numbers are added up.
    if (std::sscanf(line.c_str(), "### Trace overflow: %u item(s) lost", &lost) == 1) {
      missed += lost;
      continue;
    }
    // Lines that start with "-- " are notices of the command itself and stand for no entry.
    if (line.rfind("-- ", 0) == 0) continue;
    ++shown;
    const std::size_t at = line.find(" spin ");
    // The key runs from " spin " to the end of the line and so contains the whole number: 7 and 70
    // stay apart, while the varying time in front is left out.
    if (at != std::string::npos) {
      EXPECT_TRUE(spins.insert(line.substr(at)).second) << "printed twice: " << line;
    }
  }
  EXPECT_EQ(last, "-- every process of trace buffer " + buffer.name() + " has left");
  View view(buffer.name());
  std::uint64_t others = 0;  // what the writer wrote besides its spins: its exit
  // The exit points are the last things written, so they are still in the ring, although most of
  // the spins are gone by then.
  for (const ImageEntry& e : view.Entries()) others += e.text.rfind("spin ", 0) != 0;
  // Each entry is either printed or counted as lost. With one exit point and 250000 missed, for
  // example, 50001 lines must have been shown.
  EXPECT_EQ(shown + missed, kCount + others) << shown << " shown, " << missed << " missed";
  EXPECT_GT(view.image.Overwritten(), 0u) << "the writer lapped the ring";
}

// A command run with TOLVANE_TRACE shows and reports what its own library calls traced: what
// other processes write into the same buffer meanwhile (hosts that start, each with its first
// points) is none of its trace.
TEST(KorvilShared, ACommandInASharedBufferShowsOnlyWhatItTraced) {
  SharedBufferName buffer("own");
  { Probe maker("spin", buffer.name(), "1"); }
  // Read by the starter threads while the main thread sets it, so it has to be atomic.
  std::atomic<bool> done{false};
  std::vector<std::thread> starters;
  for (int i = 0; i < 2; ++i)
    starters.emplace_back([&] {
      // New processes keep joining, writing and leaving for as long as the demo runs, so foreign
      // entries land before, between and after its own.
      while (!done) {
        Probe writer("spin", buffer.name(), "2000");
        writer.child.Wait();
      }
    });
  Child demo(TOLVANE_CLI, {"demo"}, {{"TOLVANE_TRACE", buffer.name()}},
             tolvane::test::ChildStreams::kPipedWithStderr);
  const std::string out = demo.ReadAll();
  const int status = demo.Wait();
  // Set as soon as the demo has ended, and the threads are joined before any check. A std::thread
  // destroyed while still joinable would terminate the whole test program.
  done = true;
  for (std::thread& starter : starters) starter.join();
  EXPECT_EQ(status, 0) << out;
  // The demo's own point must be there, or the absence of foreign entries below would prove
  // nothing.
  EXPECT_NE(out.find("INF tolvane_demo demo_command.cpp"), std::string::npos) << out;
  const std::size_t other = out.find(" spin ");
  EXPECT_EQ(other, std::string::npos) << out.substr(other == std::string::npos ? 0 : other, 200);
}

// One look at a ring that lapped itself many times, some segments more than once between the
// claims the ring holds now: the overflow line says what the ring itself counted as lost, live
// and from a saved file alike, and shown + lost is what was written.
TEST(KorvilShared, ShowCountsEverythingTheRingLostInOneLook) {
  SharedBufferName buffer("showlost");
  constexpr unsigned kCount = 30000;
  {
    Probe writer("spin", buffer.name(), std::to_string(kCount));
    // After this the buffer has no writer left, so the View, the saved file and both runs of the
    // command look at the same content.
    EXPECT_EQ(writer.child.Wait(), 0);
  }
  View view(buffer.name());
  const std::uint64_t lost = view.image.Overwritten() + view.image.Refused();
  // Without loss there would be no overflow line to compare, so the test stops here if the ring
  // did not lap.
  ASSERT_GT(lost, 0u);
  std::uint64_t others = 0;  // what the writer wrote besides its spins
  for (const ImageEntry& e : view.Entries()) others += e.text.rfind("spin ", 0) != 0;
  TempDir scratch;
  const std::string file = scratch / "spin.trace";
  Child save(TOLVANE_CLI, {"trace", "save", buffer.name(), file});
  ASSERT_EQ(save.Wait(), 0);
  for (const std::string& source : {buffer.name(), file}) {
    Child show(TOLVANE_CLI, {"trace", "show", source});
    std::istringstream lines(show.ReadAll());
    EXPECT_EQ(show.Wait(), 0);
    std::vector<std::uint64_t> reported;
    std::uint64_t shown = 0;
    for (std::string line; std::getline(lines, line);) {
      unsigned long long count = 0;
      if (std::sscanf(line.c_str(), "### Trace overflow: %llu item(s) lost", &count) == 1)
        reported.push_back(count);
      else
        ++shown;
    }
    // Comparing whole vectors asks for exactly one overflow line as well as the right number in
    // it. Two lines that add up to the same loss would fail.
    EXPECT_EQ(reported, std::vector<std::uint64_t>{lost}) << source;
    EXPECT_EQ(shown + lost, kCount + others) << source;
  }
}

// A finished buffer of one writer, left there when it ended.
void WriteBuffer(const std::string& name, unsigned count) {
  // The probe writes nothing until its stdin closes. The ASSERT at the end leaves this helper
  // only, and the calling test continues after a failure.
  Probe writer("write", name, std::to_string(count));
  writer.child.CloseStdin();
  ASSERT_EQ(writer.child.Wait(), 0);
}

std::vector<std::uint8_t> ObjectBytes(const std::string& name) {
  // Reads the raw object past the library, because opening it as a trace buffer reclaims what dead
  // processes left and could itself change the bytes to be compared. A missing object gives an
  // empty vector.
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  std::vector<std::uint8_t> bytes;
  if (fd < 0) return bytes;
  bytes.resize(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
  EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  close(fd);
  return bytes;
}

TEST(KorvilShared, AttachRefusesBadNamesForeignObjectsAndOtherLayoutsWithoutWriting) {
  // "sem.x" would be the file behind the semaphore "x", which the C library keeps in the folder
  // of shared memories under that name.
  for (const char* bad : {".", "..", "a/b", "\xff\xfe", "sem.tolvane-test"}) {
    korvil_attach::Options options;
    options.bufferName = bad;
    EXPECT_FALSE(korvil_attach::Attach(options)) << bad;
    EXPECT_NE(korvil_attach::LastError().find("no valid trace buffer name"), std::string::npos)
        << korvil_attach::LastError();
  }
  // The make function puts an object under the given name, and error is a part of the message the
  // attach must then report.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* error;
  };
  // Returns a maker that keeps its mode by value, since it runs later, in the loop over the cases.
  auto foreign = [](mode_t mode) {
    return [mode](const std::string& name) {
      const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      // The mode passed to shm_open is cut down by the umask, so fchmod sets the exact one the
      // case needs.
      ASSERT_EQ(fchmod(fd, mode), 0);
      const std::string junk(8192, 'x');
      ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
      close(fd);
    };
  };
  // Takes a real finished buffer and changes only its header, so that the attach gets past the
  // earlier checks and fails at the field in question.
  auto edited = [](std::function<void(int fd, korvil_attach::layout::SystemHeader&)> edit) {
    return [edit](const std::string& name) {
      WriteBuffer(name, 3);
      const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
      ASSERT_GE(fd, 0);
      korvil_attach::layout::SystemHeader header;
      ASSERT_EQ(pread(fd, &header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
      // The edit also gets the descriptor, so a case can change the size of the object and not
      // just the header.
      edit(fd, header);
      ASSERT_EQ(pwrite(fd, &header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
      close(fd);
    };
  };
  const Case cases[] = {
      {"another program's object", foreign(0600), "not a trace buffer"},
      {"an object open to others", foreign(0644), "open to others"},
      {"another layout version",
       edited([](int, korvil_attach::layout::SystemHeader& h) { h.layoutVersion = 99; }),
       "layout version 99"},
      {"a size that disagrees", edited([](int fd, korvil_attach::layout::SystemHeader& h) {
         // The object shrinks by 4096 bytes while the header, written back unchanged, still states
         // the old size.
         ASSERT_EQ(ftruncate(fd, static_cast<off_t>(h.totalBytes - 4096)), 0);
       }),
       "disagrees with its layout"},
      {"tables that do not fit",
       edited([](int, korvil_attach::layout::SystemHeader& h) { h.segments = 0xFFFFFFFFu; }),
       "out of range"},
  };
  for (const Case& c : cases) {
    SharedBufferName buffer("refused");
    c.make(buffer.name());
    // Taken after the case has made its object, so the comparison below covers just what the
    // refused attach did. It notices a changed size as well as changed bytes.
    const std::vector<std::uint8_t> before = ObjectBytes(buffer.name());
    korvil_attach::Options options;
    options.bufferName = buffer.name();
    EXPECT_FALSE(korvil_attach::Attach(options)) << c.what;
    EXPECT_NE(korvil_attach::LastError().find(c.error), std::string::npos)
        << c.what << ": " << korvil_attach::LastError();
    EXPECT_EQ(ObjectBytes(buffer.name()), before) << c.what << ": written into";
    // A refused attach must leave this process unattached, which also gives the next case the same
    // starting state.
    EXPECT_FALSE(korvil_attach::IsAttached());
  }
}

// A trace file of a finished buffer, as its bytes.
std::vector<std::uint8_t> SavedFile(const std::string& name, View& view) {
  // A writable array rather than a pointer to a literal, because mkstemp puts the chosen name in
  // place of the X characters. The empty file it makes is removed again, so SaveFile starts with
  // an unused path.
  char path[] = "/tmp/korvil-shared-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  unlink(path);
  std::string error;
  // Saves the bytes of the view's snapshot, not the live buffer, so the file and the image of the
  // same view can be compared entry by entry.
  EXPECT_TRUE(korvil_attach::SaveFile(path, view.bytes, 1000000000u, error)) << error;
  std::vector<std::uint8_t> bytes;
  if (FILE* file = std::fopen(path, "rb")) {
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
      bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
  }
  unlink(path);
  (void)name;
  return bytes;
}

// Joins the fields of an entry into one line, such as "5 probe[1] t2 INF tolvane a.cpp:10 write
// 3", so that two lists compare as strings and a failure prints readable text.
std::string Describe(const ImageEntry& e) {
  return std::to_string(e.timeNs) + " " + e.process + "[" + std::to_string(e.instance) + "] t" +
         std::to_string(e.thread) + " " + e.levelName + " " + e.label + " " + e.file + ":" +
         std::to_string(e.line) + " " + e.text;
}

// An idle writer's entry, read again and again while its segment stays open: every reader (a
// view now, a view later, a follower, a saved file) shows one time, inside the write.
// A process that makes a buffer on a /dev/shm without room for it (a host started with
// TOLVANE_TRACE on a full one) fails the attach with the reason and leaves no object behind; a
// buffer whose pages were only promised would end it with a bus error at its first entry.
TEST(KorvilShared, AttachOnAFullDevShmFailsInsteadOfFaulting) {
  const SharedBufferName buffer("full");
  std::string why;
  // The checks inside report through numbers, as their result comes back as a status. The first
  // one that fails decides which number that is.
  const int status = tolvane::test::WithSmallDevShm(
      [&] {
        korvil_attach::Options options;
        options.bufferName = buffer.name();
        if (korvil_attach::Attach(options)) return 1;
        if (korvil_attach::LastError().find("cannot size the trace buffer") == std::string::npos)
          return 2;
        // On Linux a shared memory object is a file in /dev/shm, so a leftover can be found by its
        // path.
        if (access(("/dev/shm/" + buffer.name()).c_str(), F_OK) == 0) return 3;
        return 0;
      },
      why);
  // -1 means that the small file system could not be set up here, which says nothing about the
  // attach, so the test is skipped with the reason.
  if (status == -1) GTEST_SKIP() << why;
  EXPECT_NE(status, 128 + SIGBUS) << "a bus error on the first touch of the buffer";
  EXPECT_EQ(status, 0) << "1: attached to a buffer larger than the file system; 2: another "
                          "reason; 3: left its object";
}

TEST(KorvilShared, AnIdleWritersEntryKeepsOneTimeInsideItsWriteForEveryReader) {
  SharedBufferName buffer("idletime");
  Probe probe("hold", buffer.name());
  ASSERT_EQ(probe.slotLine, "slot 1");
  probe.child.WriteLine("");  // its segment holds entries before the one looked at
  ASSERT_EQ(probe.child.ReadLine(), "done");
  // Puts 20 ms between the two rounds, so the time of the first "hold info" cannot be taken for
  // one inside the window measured next.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The two clock readings enclose the second round: the line is sent after the first reading, and
  // "done" arrives before the second.
  const std::uint64_t before = korvil_attach::layout::MonotonicNs();
  probe.child.WriteLine("");
  ASSERT_EQ(probe.child.ReadLine(), "done");
  const std::uint64_t after = korvil_attach::layout::MonotonicNs();
  // Two rounds give two "hold info" entries, and the last one is from the round inside the window.
  const auto timeIn = [](const std::vector<ImageEntry>& entries) {
    const std::vector<ImageEntry> found = WithText(entries, "hold info");
    EXPECT_EQ(found.size(), 2u);
    return found.empty() ? 0 : found.back().timeNs;
  };
  std::uint64_t shown = 0;
  {
    View first(buffer.name());
    shown = timeIn(first.Entries());
  }
  EXPECT_GE(shown, before);
  EXPECT_LE(shown, after);
  // If an entry's time depended on the moment of reading, the second view would now be about 50 ms
  // off.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  View later(buffer.name());
  EXPECT_EQ(timeIn(later.Entries()), shown);
  korvil_attach::Follower follower(later.mapping);
  std::vector<ImageEntry> followed;
  std::uint64_t lost = 0;
  std::string error;
  ASSERT_TRUE(follower.Look(followed, lost, error)) << error;
  EXPECT_EQ(timeIn(followed), shown);
  const std::vector<std::uint8_t> file = SavedFile(buffer.name(), later);
  std::size_t at = 0, size = 0;
  std::uint64_t savedNs = 0;
  ASSERT_TRUE(korvil_attach::FileImage(file, at, size, savedNs, error)) << error;
  TraceImage saved;
  ASSERT_TRUE(saved.Open(file.data() + at, size, error)) << error;
  // Decoded as if read a second after the save: the entry's time must not move with the time of
  // reading.
  EXPECT_EQ(timeIn(saved.Entries(savedNs + 1000000000u)), shown);
  probe.child.CloseStdin();
  EXPECT_EQ(probe.child.Wait(), 0);
}

TEST(KorvilShared, ATraceFileReadsBackAsTheLiveViewAndHostileFilesGiveAClearError) {
  SharedBufferName buffer("file");
  WriteBuffer(buffer.name(), 200);
  View view(buffer.name());
  const std::vector<std::uint8_t> file = SavedFile(buffer.name(), view);
  std::size_t at = 0;
  std::size_t size = 0;
  std::uint64_t savedNs = 0;
  std::string error;
  // Checks the file's own header and returns where the buffer image starts in the file and how
  // long it is. The edits below use that start to reach fields inside the image.
  ASSERT_TRUE(korvil_attach::FileImage(file, at, size, savedNs, error)) << error;
  TraceImage image;
  ASSERT_TRUE(image.Open(file.data() + at, size, error)) << error;
  std::vector<std::string> live, read;
  // Both sides decode with the same time, so a difference can only come from the bytes or from the
  // way they are read.
  for (const ImageEntry& e : view.image.Entries(savedNs)) live.push_back(Describe(e));
  for (const ImageEntry& e : image.Entries(savedNs)) read.push_back(Describe(e));
  EXPECT_EQ(read, live);
  EXPECT_GE(read.size(), 200u);

  korvil_attach::layout::Geometry g;
  korvil_attach::layout::Offsets o;
  // Fills g and o with the table sizes and offsets of this image, which the edits below need to
  // find the tables they damage.
  ASSERT_TRUE(korvil_attach::layout::Check(file.data() + at, size, g, o, error));
  using Header = korvil_attach::layout::SystemHeader;
  // Points into the vector passed in, which is the copy made for the case, so the good file stays
  // as it was.
  auto header = [&](std::vector<std::uint8_t>& f) { return reinterpret_cast<Header*>(&f[at]); };
  auto trace = [&](std::vector<std::uint8_t>& f) {
    return reinterpret_cast<KorvilHeader*>(&f[at + o.header]);
  };
  struct Hostile {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    const char* error;  // null: opens, and decodes without a read out of bounds
  };
  const Hostile cases[] = {
      {"cut short", [](std::vector<std::uint8_t>& f) { f.pop_back(); }, "cut short"},
      {"only a header", [](std::vector<std::uint8_t>& f) { f.resize(10); }, "too short"},
      {"file magic", [](std::vector<std::uint8_t>& f) { f[0] ^= 1; }, "not a trace file"},
      {"buffer magic", [&](std::vector<std::uint8_t>& f) { f[at] ^= 1; }, "not a trace buffer"},
      {"byte order", [&](std::vector<std::uint8_t>& f) { header(f)->byteOrder = 0x0201; },
       "other byte order"},
      {"labels out of range", [&](std::vector<std::uint8_t>& f) { header(f)->labels = ~0u; },
       "out of range"},
      {"segment size that wraps",
       [&](std::vector<std::uint8_t>& f) { header(f)->segmentBytes = std::uint64_t{1} << 63; },
       "out of range"},
      {"size that disagrees", [&](std::vector<std::uint8_t>& f) { header(f)->totalBytes += 64; },
       "disagrees"},
      {"counts beyond the tables",
       [&](std::vector<std::uint8_t>& f) { trace(f)->messageCount = 0xFFFF; }, "exceed"},
      {"label count beyond the table",
       [&](std::vector<std::uint8_t>& f) { trace(f)->labelCount = 0xFFFF; }, "exceed"},
      {"strings without their NUL",
       [&](std::vector<std::uint8_t>& f) { std::memset(&f[at + o.strings], 'A', g.strings); },
       nullptr},
      {"message fields out of range",
       [&](std::vector<std::uint8_t>& f) {
         // Entry i starts 10 bytes times i into the message table. Each gets a label index and
         // text offsets at the top of their 16-bit range, which the header check does not look at,
         // so decoding has to cope with them.
         for (std::size_t i = 0; i < g.messages; ++i) {
           auto* m = reinterpret_cast<KorvilMessageEntry*>(&f[at + o.messages + i * 10]);
           m->labelIndex = 0xFFFF;
           m->textOffset = 0xFFFF;
           m->fileOffset = 0xFFFE;
         }
       },
       nullptr},
      {"segment fills and entry sizes out of range",
       [&](std::vector<std::uint8_t>& f) {
         // Even segments get an impossible fill. Odd ones keep their fill, but their first entry
         // claims a size of 65535. Doing both to one segment could let the bad fill hide the bad
         // entry size.
         for (std::size_t i = 0; i < g.segments; ++i) {
           std::uint8_t* segment = &f[at + o.segments + i * g.segmentBytes];
           auto* s = reinterpret_cast<korvil_attach::layout::SegmentHeader*>(segment);
           s->fill = i % 2 == 0 ? 0xFFFFFFFFu : s->fill;
           s->slot = 0xFFFFFFFFu;
           if (i % 2 == 1) std::memset(segment + 64 + 4, 0xFF, 2);  // an entry size of 65535
         }
       },
       nullptr},
  };
  for (const Hostile& c : cases) {
    // A fresh copy for each case, so that the damage does not add up from one to the next.
    std::vector<std::uint8_t> bytes = file;
    c.edit(bytes);
    std::string why;
    TraceImage hostile;
    // Open runs only when FileImage accepted the file, so why holds the message of the stage that
    // refused: the file's header or the image inside it.
    const bool opened = korvil_attach::FileImage(bytes, at, size, savedNs, why) &&
                        hostile.Open(bytes.data() + at, size, why);
    if (c.error != nullptr) {
      EXPECT_FALSE(opened) << c.what;
      EXPECT_NE(why.find(c.error), std::string::npos) << c.what << ": " << why;
      continue;
    }
    ASSERT_TRUE(opened) << c.what << ": " << why;
    // Decoding all entries is the real test here, since it follows the damaged sizes and offsets.
    // The limit then catches a text that ran on through a table without its NUL.
    for (const ImageEntry& e : hostile.Entries(savedNs)) EXPECT_LE(e.text.size(), 2048u);
    EXPECT_FALSE(hostile.Labels().empty());
  }
}

// A text with each byte that is no UTF-8 replaced, as the export writes it.
std::string ValidText(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length of the sequence, with 0 for no valid start. 0xC0 and 0xC1
    // could only begin overlong forms. Lead bytes from 0xF0 get 0 as well, which is enough for the
    // probe's texts.
    std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : 0;
    // Setting n to 0 also ends the loop. For "\xe2\x82" at the end of a text, n is 3 and the third
    // byte is missing, so 0xE2 is replaced alone. 0x82 then comes up as a lead byte and is
    // replaced too, giving two marks.
    for (std::size_t i = 1; i < n; ++i)
      if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) n = 0;
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      continue;
    }
    out.append(text, at, n);
    // The loop itself adds one more, so a sequence of n bytes moves the position by n in total.
    at += n - 1;
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  // A file that cannot be opened gives an empty text, which then fails in the caller: as JSON it
  // does not parse, and as CSV it has no rows.
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
  }
  return text;
}

// The rows of an RFC 4180 text; false when it is not well formed.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> row;
  std::string field;
  // No step in the loop header: each pass reads one field and the comma or CRLF behind it, and
  // moves the position itself.
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '"') {
      // Reads up to the closing quote. Two quotes in a row stand for one, so "a ""b""" in the file
      // becomes a "b". Commas and line breaks in between are plain text, and a text that ends
      // before the closing quote is refused.
      for (++at;; ++at) {
        if (at >= text.size()) return false;
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        field += text[at];
      }
    } else {
      while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n')
        field += text[at++];
    }
    if (at < text.size() && text[at] == ',') {
      row.push_back(field);
      field.clear();
      // Another field has to follow a comma, even if it is empty, so the row stays open.
      ++at;
    } else if (text.compare(at, 2, "\r\n") == 0) {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      at += 2;
    } else {
      // Reached when something else follows a field, such as a letter after a closing quote, a
      // lone line feed, or the end of the text without CRLF.
      return false;
    }
  }
  // Catches a text that ends right after a comma: for "a," the loop ends with "a" still in row, so
  // the last row was not closed.
  return row.empty() && field.empty();
}

TEST(KorvilShared, ExportsThreeProcessesAsChromeJsonAndCsvThatParse) {
  SharedBufferName buffer("export");
  {
    Probe a("write", buffer.name(), "100");
    Probe b("write", buffer.name(), "100");
    Probe c("texts", buffer.name());
    for (Probe* p : {&a, &b}) p->child.CloseStdin();
    // The "texts" probe needs no start signal. Once all three have ended, the snapshot and the two
    // exports read the same finished buffer.
    for (Probe* p : {&a, &b, &c}) EXPECT_EQ(p->child.Wait(), 0);
  }
  View view(buffer.name());
  const std::vector<ImageEntry> entries = view.Entries();
  const TempDir folder("korvil-export");
  ASSERT_FALSE(folder.path().empty());
  const std::string json = folder / "trace.json";
  const std::string csv = folder / "trace.csv";
  for (const auto& [format, path] : {std::pair{"chrome", json}, std::pair{"csv", csv}}) {
    Child exporter(TOLVANE_CLI, {"trace", "export", buffer.name(), "--format", format, path});
    EXPECT_EQ(exporter.Wait(), 0) << format;
  }
  const nlohmann::json trace = nlohmann::json::parse(ReadFile(json));
  std::vector<nlohmann::json> events;
  std::map<std::uint32_t, std::string> processNames;
  for (const nlohmann::json& event : trace.at("traceEvents")) {
    // In Chrome's trace format "M" events carry metadata such as process names, and "i" events are
    // instants, here one for each trace entry.
    if (event.at("ph") == "M" && event.at("name") == "process_name")
      processNames[event.at("pid").get<std::uint32_t>()] = event.at("args").at("name");
    if (event.at("ph") == "i") events.push_back(event);
  }
  ASSERT_EQ(events.size(), entries.size());
  std::map<std::pair<std::uint32_t, unsigned>, double> lastTs;  // by pid and writer
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Compared by position, so the export must also keep the order in which the image lists its
    // entries.
    EXPECT_EQ(events[i].at("pid").get<std::uint32_t>(), entries[i].pid);
    EXPECT_EQ(events[i].at("tid").get<unsigned>(), entries[i].thread);
    EXPECT_EQ(events[i].at("name").get<std::string>(), ValidText(entries[i].text));
    // A new pair of pid and writer starts at 0. Being a reference, it also takes the new time
    // below. Order is asked of each writer separately, not across all of them.
    double& last = lastTs[{entries[i].pid, entries[i].thread}];
    EXPECT_GE(events[i].at("ts").get<double>(), last) << "each writer's events in time order";
    last = events[i].at("ts").get<double>();
  }
  EXPECT_EQ(processNames.size(), 3u);
  std::set<std::string> names;
  for (const auto& [pid, name] : processNames) names.insert(name);
  // All three processes run the same program, so the number after "#" is what keeps their names
  // apart.
  EXPECT_EQ(names.size(), 3u);
  for (const std::string& name : names) EXPECT_EQ(name.rfind("korvil_shared_probe #", 0), 0u);

  // Every text survives: as it was, or with U+FFFD for each byte that was no UTF-8.
  const std::vector<std::string> awkward = {
      "quote \" and backslash \\", "line\nbreak, and comma", "tab\tbell\a escape\x1b",
      "bad utf-8 \xEF\xBF\xBD\xEF\xBF\xBD and a cut \xEF\xBF\xBD\xEF\xBF\xBD",
      "\xc3\xa9t\xc3\xa9 ok"};
  std::vector<std::string> jsonTexts;
  for (const nlohmann::json& event : events) jsonTexts.push_back(event.at("name"));
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(ParseCsv(ReadFile(csv), rows));
  // One row for each entry plus the header row. An unquoted line break in one of the texts would
  // give more rows or stop the parser.
  ASSERT_EQ(rows.size(), entries.size() + 1);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"time_us", "process", "instance", "pid", "slot",
                                               "level", "label", "file", "line", "text"}));
  std::vector<std::string> csvTexts;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 10u);
    // Row 0 is the header, so row i belongs to entry i - 1. Column 3 is the pid and column 9 the
    // text.
    EXPECT_EQ(rows[i][3], std::to_string(entries[i - 1].pid));
    csvTexts.push_back(rows[i][9]);
  }
  for (const std::string& text : awkward) {
    // Exactly one match in each format: 0 means that a text was damaged on the way, and 2 that it
    // was exported twice.
    EXPECT_EQ(std::count(jsonTexts.begin(), jsonTexts.end(), text), 1) << text;
    EXPECT_EQ(std::count(csvTexts.begin(), csvTexts.end(), text), 1) << text;
  }
}

}  // namespace
