// The trace facility under load from every side at once: sixteen writer threads write points of
// many modules (some registered before, some registered by the writers' own first writes, value
// points and formatted points, capture-once points among them) into a small attached ring while
// a reader thread reads it and another thread forks children that trace. Afterwards every entry
// decodes to a point that was written, none twice, and what was read, overwritten and refused
// adds up to what was written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "test_support/own_process.h"

namespace {

constexpr unsigned kModules = 24;
constexpr unsigned kRegisteredBefore = 12;  // modules 0..11 write once before the writers start
constexpr unsigned kPoints = 4;             // value, value captured once, formatted, formatted once
constexpr unsigned kWriters = 16;
constexpr unsigned kWritesPerWriter = 20000;
constexpr unsigned kWarmUpWriter = kWriters;  // the writer number of the writes before the others

// The modules and points, made once before any thread starts and never moved.
struct Module {
  std::string name;
  std::string file;
  KorvilSourceFile source{nullptr, 0};
  KorvilModule module{};
  std::string texts[kPoints];
  std::vector<KorvilTracePoint> points;  // reserved once: the records never move
};

std::deque<Module>& Modules() {
  static std::deque<Module> modules;
  return modules;
}

void MakeModules() {
  for (unsigned m = 0; m < kModules; ++m) {
    Module& mod = Modules().emplace_back();
    char name[16];
    std::snprintf(name, sizeof name, "stress%02u", m);
    mod.name = name;
    mod.file = "stress/" + mod.name + ".cpp";
    mod.points.reserve(kPoints);
    mod.module = {&mod.source, mod.name.c_str(), korvil_default_levels, 0, KORVIL_LEVEL_INF,
                  1,           &mod.module};
    for (unsigned p = 0; p < kPoints; ++p) {
      const bool formatted = p >= 2;
      const std::uint8_t once = p % 2 == 1 ? KORVIL_KIND_CAPTURE_ONCE : 0;
      mod.texts[p] = "m" + std::to_string(m) + " p" + std::to_string(p) + " %u %u";
      mod.points.push_back(
          formatted
              ? KorvilTracePoint{&mod.module, mod.file.c_str(), KorvilMessage(KORVIL_MESSAGE_TEXT),
                                 0, static_cast<std::uint16_t>(10 + p), 0, KORVIL_LEVEL_INF,
                                 static_cast<std::uint8_t>(KORVIL_KIND_MESSAGE_NUMBER | once)}
              : KorvilTracePoint{&mod.module, mod.file.c_str(), KorvilMessage(mod.texts[p].c_str()),
                                 0, static_cast<std::uint16_t>(10 + p), 8, KORVIL_LEVEL_INF,
                                 static_cast<std::uint8_t>(KORVIL_KIND_FIXED_TEXT | once)});
    }
  }
}

std::uint32_t Check(std::uint32_t value) { return value * 2654435761u ^ 0x5A5A5A5Au; }

// Which point write i of writer w goes to: the same answer at writing and at checking.
void Pick(unsigned writer, unsigned i, unsigned* module, unsigned* point) {
  const std::uint32_t h = Check(writer * 100003u + i);
  *module = (h >> 8) % kModules;
  *point = (h >> 20) % kPoints;
}

void Write(unsigned module, unsigned point, unsigned writer, unsigned i) {
  Module& mod = Modules()[module];
  const std::uint32_t value = writer << 16 | i;
  if (point >= 2) {
    korvil_trace_format(&mod.points[point], 0, mod.texts[point].c_str(), value, Check(value));
  } else {
    korvil_trace(&mod.points[point], 0, value, Check(value));
  }
}

// A record as what was written: its module, point, writer and write number; false when the
// record is no whole entry of one of the points.
struct Written {
  unsigned module, point, writer, i;
};
bool Decode(const korvil_attach::Record& record, Written* w) {
  unsigned value = 0, check = 0;
  if (std::sscanf(record.text.c_str(), "m%u p%u %u %u", &w->module, &w->point, &value, &check) != 4)
    return false;
  if (w->module >= kModules || w->point >= kPoints || check != Check(value)) return false;
  const Module& mod = Modules()[w->module];
  char expected[64];
  std::snprintf(expected, sizeof expected, "m%u p%u %u %u", w->module, w->point, value, check);
  if (record.text != expected || record.label != mod.name || record.file != mod.name + ".cpp" ||
      record.line != 10 + w->point)
    return false;
  w->writer = value >> 16;
  w->i = value & 0xFFFF;
  return true;
}

// In a forked child: a value point and a formatted point of a module, registered or not, while
// the parent's threads held whatever they held at the fork; a child stuck in a lock ends by its
// alarm, and the parent sees the signal. The child allocates nothing: the sanitizers' allocator
// may be locked by a parent thread at the fork (korvil_fork_test reads a child's points back).
int RunChild(unsigned round) {
  alarm(20);
  Write(round % kModules, 0, kWarmUpWriter + 1, round);
  Write((round + 7) % kModules, 2, kWarmUpWriter + 1, round);
  return 0;
}

korvil_attach::Options Ring(std::size_t segments, std::size_t maxSegments) {
  korvil_attach::Options options;
  options.segmentBytes = 4096;
  options.ringBytes = segments * options.segmentBytes;
  options.maxRingBytes = maxSegments * options.segmentBytes;
  return options;
}

void WriteReadAndFork(korvil_attach::AllocatorCounts* totals) {
  MakeModules();

  std::uint64_t writes = 0;
  for (unsigned m = 0; m < kRegisteredBefore; ++m)
    for (unsigned p = 0; p < kPoints; ++p, ++writes) Write(m, p, kWarmUpWriter, m * kPoints + p);

  std::atomic<bool> stop{false};
  std::atomic<unsigned> tornWhileWriting{0};
  std::atomic<unsigned> readsWhileWriting{0};
  std::thread reader([&] {
    while (!stop.load()) {
      for (const auto& record : korvil_attach::ReadSince(korvil_attach::Mark{})) {
        Written w{};
        if (!Decode(record, &w)) tornWhileWriting.fetch_add(1);
      }
      readsWhileWriting.fetch_add(1);
    }
  });
  std::atomic<unsigned> forks{0};
  std::atomic<unsigned> childFaults{0};
  std::thread forker([&] {
    for (unsigned round = 0; round == 0 || !stop.load(); ++round) {  // one fork at least
      const pid_t child = fork();
      if (child == 0) _exit(RunChild(round));
      if (child < 0) {
        childFaults.fetch_add(1);
        break;
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) childFaults.fetch_add(1);
      forks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // Every writer writes its first point, and so holds a segment if it got one, before any
  // writes the rest: all sixteen want a segment at once.
  std::atomic<unsigned> waiting{kWriters};
  std::vector<std::thread> writers;
  for (unsigned t = 0; t < kWriters; ++t)
    writers.emplace_back([&, t] {
      for (unsigned i = 0; i < kWritesPerWriter; ++i) {
        unsigned module = 0, point = 0;
        Pick(t, i, &module, &point);
        Write(module, point, t, i);
        if (i == 0) {
          waiting.fetch_sub(1);
          while (waiting.load() > 0) std::this_thread::yield();
        }
      }
    });
  for (auto& writer : writers) writer.join();
  writes += std::uint64_t{kWriters} * kWritesPerWriter;
  stop = true;
  reader.join();
  forker.join();

  EXPECT_EQ(tornWhileWriting.load(), 0u) << "in " << readsWhileWriting.load() << " reads";
  EXPECT_GT(forks.load(), 0u);
  EXPECT_EQ(childFaults.load(), 0u) << "of " << forks.load() << " children";

  std::vector<std::vector<bool>> seen(kWarmUpWriter + 1,
                                      std::vector<bool>(kWritesPerWriter, false));
  std::uint64_t read = 0;
  unsigned bad = 0;
  for (const auto& record : korvil_attach::ReadSince(korvil_attach::Mark{})) {
    Written w{};
    bool ok = Decode(record, &w) && w.writer <= kWarmUpWriter && w.i < kWritesPerWriter &&
              !seen[w.writer][w.i];
    if (ok && w.writer < kWriters) {
      unsigned module = 0, point = 0;
      Pick(w.writer, w.i, &module, &point);
      ok = module == w.module && point == w.point;
    } else if (ok) {
      ok = w.i == w.module * kPoints + w.point && w.module < kRegisteredBefore;
    }
    if (!ok) {
      if (++bad <= 5) ADD_FAILURE() << "no point written: " << korvil_attach::FormatLine(record);
      continue;
    }
    seen[w.writer][w.i] = true;
    ++read;
  }
  const korvil_attach::AllocatorCounts counts = korvil_attach::Counts();
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(read + counts.overwritten + counts.refused, writes)
      << "read " << read << ", overwritten " << counts.overwritten << ", refused "
      << counts.refused;
  EXPECT_GT(counts.overwritten, 0u) << "the writers wrapped the ring";
  *totals = counts;

  // The capture area holds first writes of capture-once points, each point once at most.
  std::vector<bool> captured(kModules * kPoints, false);
  for (const auto& record : korvil_attach::ReadCapture()) {
    Written w{};
    ASSERT_TRUE(Decode(record, &w)) << korvil_attach::FormatLine(record);
    EXPECT_EQ(w.point % 2, 1u) << korvil_attach::FormatLine(record);
    EXPECT_FALSE(captured[w.module * kPoints + w.point]) << korvil_attach::FormatLine(record);
    captured[w.module * kPoints + w.point] = true;
  }
  std::printf("written %llu, read %llu, overwritten %llu, refused %llu, forks %u\n",
              static_cast<unsigned long long>(writes), static_cast<unsigned long long>(read),
              static_cast<unsigned long long>(counts.overwritten),
              static_cast<unsigned long long>(counts.refused), forks.load());
}

// A ring that grows while the writers outnumber its free segments: nothing is refused.
TEST(KorvilStressThreads, WritersReaderAndForksTogetherLoseNothingUncounted) {
  TOLVANE_ATTACH_IN_OWN_PROCESS(Ring(64, 96));
  korvil_attach::AllocatorCounts counts;
  WriteReadAndFork(&counts);
  EXPECT_EQ(counts.refused, 0u);
}

// Half as many segments as writers, and no growth: writers are refused, and counted.
TEST(KorvilStressThreads, RefusedWritesOfAFullRingAreCounted) {
  TOLVANE_ATTACH_IN_OWN_PROCESS(Ring(8, 8));
  korvil_attach::AllocatorCounts counts;
  WriteReadAndFork(&counts);
  EXPECT_GT(counts.refused, 0u);
}

}  // namespace
