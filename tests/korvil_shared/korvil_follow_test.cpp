// The follower of a shared buffer: each look hands over what was written since the last one,
// once, and an entry that is handed out but not written yet waits for the look after it.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "korvil/korvil_state.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_file.h"
#include "korvil_attach/korvil_follow.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_shared.h"
#include "test_support/ipc_names.h"

KORVIL_MODULE("followtest");

namespace {

using korvil_attach::ImageEntry;

class FollowedBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = tolvane::test::Narrow(tolvane::test::UniqueIpcName("follow"));
    korvil_attach::Options options;
    options.bufferName = name_;
    ASSERT_TRUE(korvil_attach::Attach(options)) << korvil_attach::LastError();
    std::string error;
    ASSERT_TRUE(korvil_attach::OpenExisting(name_, mapping_, error)) << error;
  }
  void TearDown() override {
    korvil_attach::Unmap(mapping_);
    shm_unlink(("/" + name_).c_str());
  }

  // The texts of this test's own entries that one look hands over.
  std::vector<std::string> Look(korvil_attach::Follower& follower) {
    std::vector<ImageEntry> entries;
    std::uint64_t lost = 0;
    std::string error;
    EXPECT_TRUE(follower.Look(entries, lost, error)) << error;
    EXPECT_EQ(lost, 0u);
    std::vector<std::string> texts;
    for (const ImageEntry& e : entries)
      if (e.label == "followtest" || e.text == "late") texts.push_back(e.text);
    return texts;
  }

  std::string name_;
  korvil_attach::Mapping mapping_;
};

using Texts = std::vector<std::string>;

TEST_F(FollowedBuffer, EachLookHandsOverWhatWasWrittenSinceOnce) {
  KORVIL_TRACE(KORVIL_LEVEL_INF, "before %u", 1u);
  korvil_attach::Follower follower(mapping_);
  EXPECT_EQ(Look(follower), Texts{"before 1"}) << "the first look: what is there";
  EXPECT_EQ(Look(follower), Texts{}) << "nothing new";
  KORVIL_TRACE(KORVIL_LEVEL_INF, "after %u", 2u);
  KORVIL_TRACE(KORVIL_LEVEL_WRN, "after %u", 3u);
  EXPECT_EQ(Look(follower), (Texts{"after 2", "after 3"}));
  EXPECT_EQ(Look(follower), Texts{});
}

TEST_F(FollowedBuffer, AnEntryHandedOutIsHandedOverOnceItIsWritten) {
  korvil_attach::Follower follower(mapping_);
  Look(follower);
  // What the emit path does in two steps, with a look between them: the entry is handed out,
  // then its text is written and its index published.
  constexpr std::uint32_t kSize = KORVIL_ENTRY_HEADER_SIZE + 8;
  std::uint8_t* entry = korvil_state.allocateEntry(kSize, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Look(follower), Texts{}) << "not written yet";
  std::memcpy(entry + KORVIL_ENTRY_HEADER_SIZE, "late\0\0\0", 8);
  __atomic_store_n(reinterpret_cast<std::uint16_t*>(entry),
                   static_cast<std::uint16_t>(KORVIL_MESSAGE_TEXT), __ATOMIC_RELEASE);
  EXPECT_EQ(Look(follower), Texts{"late"});
  KORVIL_TRACE(KORVIL_LEVEL_INF, "next %u", 4u);
  EXPECT_EQ(Look(follower), Texts{"next 4"});
}

TEST_F(FollowedBuffer, AnEntryNeverWrittenDoesNotHoldUpTheOnesAfterIt) {
  korvil_attach::Follower follower(mapping_);
  Look(follower);
  ASSERT_NE(korvil_state.allocateEntry(KORVIL_ENTRY_HEADER_SIZE + 8, nullptr), nullptr);
  KORVIL_TRACE(KORVIL_LEVEL_INF, "behind %u", 5u);
  EXPECT_EQ(Look(follower), Texts{"behind 5"});
  EXPECT_EQ(Look(follower), Texts{});
}

// Points of their own, one per instance, each registered by its first entry.
template <int N>
void FirstEntryOfItsOwnPoint() {
  KORVIL_TRACE(KORVIL_LEVEL_INF, "point %d", N);
}

template <int... N>
void FirstEntriesOfNewPoints(std::integer_sequence<int, N...>) {
  (FirstEntryOfItsOwnPoint<N>(), ...);
}

// One new point every 50 us, so that the registrations spread over many reads.
template <int... N>
void PacedEntriesOfNewPoints(std::integer_sequence<int, N...>) {
  ((FirstEntryOfItsOwnPoint<N>(), std::this_thread::sleep_for(std::chrono::microseconds(50))), ...);
}

// Reads again and again while a writer registers 300 new points, each with its first entry
// written at once (one right after another, or one every 50 us). `read(visit)` hands one read's
// entries to `visit` and answers false on a failure it reported; with `eachReadNew` a read hands
// over only what is new, so the new points' entries are counted over all reads, else by the last.
// No read may give an entry of a message it does not know.
template <typename Read>
void ExpectTheNewPointsNamed(bool paced, bool eachReadNew, Read read) {
  std::atomic<bool> done{false};
  std::thread writer([&done, paced] {
    if (paced)
      PacedEntriesOfNewPoints(std::make_integer_sequence<int, 300>());
    else
      FirstEntriesOfNewPoints(std::make_integer_sequence<int, 300>());
    done = true;
  });
  std::vector<std::string> unknown;
  std::size_t seen = 0;
  for (bool last = false; !last;) {
    last = done.load();
    if (!eachReadNew) seen = 0;
    const bool ok = read([&](const ImageEntry& e) {
      if (e.text.rfind("(unknown message", 0) == 0) unknown.push_back(e.text);
      if (e.text.rfind("point ", 0) == 0) ++seen;
    });
    if (!ok) break;
  }
  writer.join();
  EXPECT_EQ(seen, 300u) << "every new point's entry is read";
  EXPECT_TRUE(unknown.empty()) << unknown.size() << " entries, the first " << unknown.front();
}

// A point registered while a look is under way, with its first entry written at once: the look
// that hands the entry over knows its message.
TEST_F(FollowedBuffer, AnEntryOfAPointRegisteredDuringTheLookIsDecoded) {
  korvil_attach::Follower follower(mapping_);
  Look(follower);
  ExpectTheNewPointsNamed(false, true, [&](const auto& visit) {
    std::vector<ImageEntry> entries;
    std::uint64_t lost = 0;
    std::string error;
    if (!follower.Look(entries, lost, error)) {
      ADD_FAILURE() << error;
      return false;
    }
    for (const ImageEntry& e : entries) visit(e);
    return true;
  });
}

// The same for a save of the live buffer: a point registered while the save copies the ring,
// with its first entry written at once, is known to the file's tables.
TEST_F(FollowedBuffer, AnEntryOfAPointRegisteredDuringASaveIsDecodedFromTheFile) {
  const std::string path = ::testing::TempDir() + name_ + ".trace";
  ExpectTheNewPointsNamed(true, false, [&](const auto& visit) {
    std::string error;
    std::remove(path.c_str());
    korvil_attach::TraceFile file;
    korvil_attach::TraceImage image;
    if (!korvil_attach::SaveLiveFile(path, mapping_.base, mapping_.offsets, mapping_.geometry,
                                     1000000000u, error) ||
        !file.Open(path, error) || !image.Open(file.image(), file.imageBytes(), error)) {
      ADD_FAILURE() << error;
      return false;
    }
    image.ForEach(0, [&](const ImageEntry& e) { visit(e); });
    return true;
  });
  std::remove(path.c_str());
}

// And for a view of the live buffer, as trace show NAME reads it.
TEST_F(FollowedBuffer, AnEntryOfAPointRegisteredDuringALiveOpenIsDecoded) {
  ExpectTheNewPointsNamed(true, false, [&](const auto& visit) {
    std::string error;
    korvil_attach::TraceImage image;
    if (!image.OpenLive(mapping_.base, mapping_.offsets, mapping_.geometry, error)) {
      ADD_FAILURE() << error;
      return false;
    }
    image.ForEach(0, [&](const ImageEntry& e) { visit(e); });
    return true;
  });
}

// Another process may rewrite the buffer's system header while it is followed, with table sizes
// whose sections still add up to the buffer's size: the counts checked against those no longer
// fit the tables the follower reads with, which it took at the open. It stops with the reason.
TEST_F(FollowedBuffer, AHeaderRewrittenWithOtherTableSizesIsRefused) {
  namespace layout = korvil_attach::layout;
  korvil_attach::Follower follower(mapping_);
  Look(follower);
  const auto* header =
      reinterpret_cast<const KorvilHeader*>(mapping_.base + mapping_.offsets.header);
  layout::Geometry g = mapping_.geometry;
  const std::uint32_t moved = (g.strings - header->stringFill) / sizeof(KorvilMessageEntry) / 2;
  g.messages += moved;
  g.strings -= moved * sizeof(KorvilMessageEntry);
  layout::Offsets o;
  ASSERT_TRUE(layout::Compute(g, o));
  ASSERT_EQ(o.total, mapping_.offsets.total);
  auto* system = reinterpret_cast<layout::SystemHeader*>(mapping_.base);
  system->messages = g.messages;
  system->strings = g.strings;
  KORVIL_TRACE(KORVIL_LEVEL_INF, "a point the tables grow by");
  std::vector<ImageEntry> entries;
  std::uint64_t lost = 0;
  std::string error;
  EXPECT_FALSE(follower.Look(entries, lost, error));
  EXPECT_EQ(error, "the buffer's header changed under its mapping");
}

}  // namespace
