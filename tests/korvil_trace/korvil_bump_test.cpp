// A writer's bump window on its own, over a segment in memory: which entries it hands out, what
// it stores in their headers, in the window and in the segment's fill.
#include "korvil/korvil_bump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "korvil/korvil_buffer_format.h"

namespace {

constexpr std::uint32_t kRoom = 256;
constexpr std::uint32_t kTick = 0x7001u;
constexpr std::uint32_t kEpoch = 0x00C0FFEEu;

// A segment of kRoom bytes of entries and a window over it, as the ring's allocator sets one up:
// a writer number in the channel word, a claim number in the claim word, `at` bytes used by
// `count` entries.
struct Segment {
  alignas(64) std::uint8_t bytes[sizeof(KorvilSegmentHeader) + kRoom] = {};
  std::uint32_t epoch = kEpoch;
  KorvilBumpWindow window{};

  Segment(std::uint32_t at, std::uint32_t count) {
    window.place = std::uint64_t{count} << 32 | at;
    window.data = bytes + sizeof(KorvilSegmentHeader);
    window.room = kRoom;
    window.tick = kTick;
    window.epoch = &epoch;
    window.head = std::uint64_t{0x2A} << 16;
    window.order = std::uint64_t{0x12345678} << 32;
  }
  std::uint32_t Fill() const {
    std::uint32_t fill;
    std::memcpy(&fill, bytes + offsetof(KorvilSegmentHeader, fill), 4);
    return fill;
  }
};

KorvilEntryHeader HeaderAt(const std::uint8_t* entry) {
  KorvilEntryHeader header;
  std::memcpy(&header, entry, sizeof header);
  return header;
}

TEST(KorvilBump, HandsOutWhatFitsAndNothingElse) {
  struct Case {
    const char* name;
    std::uint32_t at;
    std::uint32_t size;
    std::uint32_t tick;
    bool handedOut;
  };
  const std::vector<Case> cases = {
      {"first entry", 0, 20, kTick, true},
      {"fills the room exactly", kRoom - 24, 24, kTick, true},
      {"one byte over the room", kRoom - 23, 24, kTick, false},
      {"a full window", kRoom, 16, kTick, false},
      {"less than a header", 0, KORVIL_ENTRY_HEADER_SIZE - 1, kTick, false},
      {"the tick moved", 0, 20, kTick + 1, false},
      {"the tick moved back", 0, 20, kTick - 1, false},
      {"a size of 2^31", 16, 0x80000000u, kTick, false},
      // The end of this one would wrap to 0 in 32 bits.
      {"a size that wraps the end", 16, 0xFFFFFFF0u, kTick, false},
      {"the largest size", 16, 0xFFFFFFFFu, kTick, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segment segment(c.at, 3);
    const KorvilBumpWindow before = segment.window;
    std::uint8_t* const entry = korvil::BumpEntry(segment.window, c.size, c.tick);
    if (!c.handedOut) {
      EXPECT_EQ(entry, nullptr);
      EXPECT_EQ(segment.window.place, before.place);
      EXPECT_EQ(segment.Fill(), 0u);
      continue;
    }
    ASSERT_EQ(entry, segment.window.data + c.at);
    EXPECT_EQ(korvil::BumpOffset(segment.window), c.at + c.size);
    EXPECT_EQ(korvil::BumpCount(segment.window), 4u);
    EXPECT_EQ(segment.Fill(), c.at + c.size);
    const KorvilEntryHeader header = HeaderAt(entry);
    EXPECT_EQ(header.index, 0u);
    EXPECT_EQ(header.channel, 0x2Au);
    EXPECT_EQ(header.size, c.size);
    EXPECT_EQ(header.reserved06, 0u);
    EXPECT_EQ(header.epoch, kEpoch);
    EXPECT_EQ(header.claim, 0x12345678u);
  }
}

// The allocator's time marks take their entry whatever the tick says; the room still holds.
TEST(KorvilBump, WithoutTheTickCheckOnlyTheRoomCounts) {
  Segment moved(0, 0);
  EXPECT_NE(korvil::BumpEntry<false>(moved.window, 24, kTick + 5), nullptr);
  Segment full(kRoom - 16, 0);
  EXPECT_EQ(korvil::BumpEntry<false>(full.window, 24, kTick), nullptr);
  EXPECT_EQ(korvil::BumpEntry<false>(full.window, 0xFFFFFFF0u, kTick), nullptr);
}

// The emit path's step: the index goes in with the header, and every half of the window's header
// words lands in its place; the fill covers the entry only at the commit.
TEST(KorvilBump, ReserveWritesTheWholeHeaderAndCommitCoversIt) {
  Segment segment(40, 7);
  segment.window.head = 0xBEEF000000000000u | std::uint64_t{0x0155} << 16;
  segment.window.order = 0x8765432100000010u;
  const korvil::BumpClaim claim = korvil::BumpReserve(segment.window, 28, kTick, 0x0ABC);
  ASSERT_EQ(claim.entry, segment.window.data + 40);
  EXPECT_EQ(segment.Fill(), 0u);
  const KorvilEntryHeader header = HeaderAt(claim.entry);
  EXPECT_EQ(header.index, 0x0ABCu);
  EXPECT_EQ(header.channel, 0x0155u);
  EXPECT_EQ(header.size, 28u);
  EXPECT_EQ(header.reserved06, 0xBEEFu);
  EXPECT_EQ(header.epoch, kEpoch | 0x10u);
  EXPECT_EQ(header.claim, 0x87654321u);
  EXPECT_EQ(korvil::BumpCount(segment.window), 8u);
  korvil::BumpCommit(claim);
  EXPECT_EQ(segment.Fill(), 68u);
}

}  // namespace
