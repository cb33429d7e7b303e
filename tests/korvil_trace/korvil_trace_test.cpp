/*
 * Writes trace points and reads them back to check the gate, the entry layout, the text pool and
 * the capture area. A write passes the module's level gate, registers the module and the point if
 * they are new, and leaves an entry of a 16-byte header followed by arguments or text.
 * TraceCapture then returns the entries as raw bytes, as texts or as whole lines, so it must exist
 * before the first write of a test. Module levels, pool buffers and captured records are shared
 * state, so tests restore them, give them back or count from where they started.
 */
#include "korvil/korvil_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "korvil/korvil_state.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "test_support/trace_capture.h"

// The macros in this file write under this module, and its name is the label that At puts into
// each expected line.
KORVIL_MODULE("tolvane");

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tolvane::test::TraceCapture;

// The file appears without its directory and the line is that of the trace call itself, so callers
// work it out with __LINE__ beside the call.
std::string At(const char* level, int line, const std::string& text) {
  return std::string(level) + " tolvane korvil_trace_test.cpp:" + std::to_string(line) + " " + text;
}

// A hand-made module and point, for cases that must see a record before its registration.
struct Records {
  KorvilSourceFile file{nullptr, 0};
  KorvilModule module;
  KorvilTracePoint point;
  // The module points at the file and at itself, and the point at the module, all inside this
  // object. A copy would still point into the original, so build each one in place and keep it
  // alive while its point is in use.
  Records(const char* name, KorvilMessage message, std::uint16_t argBytes, std::uint8_t level,
          std::uint8_t kind)
      : module{&file, name, korvil_default_levels, 0, KORVIL_LEVEL_INF, 1, &module},
        point{&module, "src/hand.cpp", message, 0, 7, argBytes, level, kind} {}
};

// Copies two bytes in the host's byte order, at any alignment. The caller must make sure that at +
// 2 does not pass the end of raw.
std::uint16_t Word(const std::vector<std::uint8_t>& raw, std::size_t at) {
  std::uint16_t value;
  std::memcpy(&value, raw.data() + at, 2);
  return value;
}

TEST(KorvilTrace, ValuePointsKeepTheirRawArguments) {
  TraceCapture trace;
  // The expected lines count on from here, so the four trace calls must stay on consecutive lines
  // directly below.
  const int first = __LINE__ + 1;
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", 4711);
  KORVIL_TRACE(KORVIL_LEVEL_WRN, "no arguments");
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%u of %u", 2u, 3u);
  KORVIL_TRACE(KORVIL_LEVEL_INF, "wide %llX, then %d", 0x123456789ABCull, -5);
  EXPECT_THAT(trace.Lines(),
              ElementsAre(At("ERR", first, "Can't register process id 4711!"),
                          At("WRN", first + 1, "no arguments"), At("INF", first + 2, "2 of 3"),
                          At("INF", first + 3, "wide 123456789ABC, then -5")));
  const auto records = trace.Records();
  ASSERT_EQ(records.size(), 4u);
  // Sizes: arguments + 16 rounded to 4; the 64-bit value is two slots, low half first.
  EXPECT_EQ(records[0].raw.size(), 20u);
  EXPECT_EQ(records[1].raw.size(), 16u);
  EXPECT_EQ(records[3].raw.size(), 28u);
  // The arguments start at byte 16. 0x123456789ABC splits into the low slot 0x56789ABC, whose
  // first word is 0x9ABC, and the high slot 0x1234 at byte 20. The int takes a third slot: 16 + 12
  // = 28 bytes.
  EXPECT_EQ(Word(records[3].raw, 16), 0x9ABC);
  EXPECT_EQ(Word(records[3].raw, 20), 0x1234);
  EXPECT_EQ(records[0].channel, 0u);
}

TEST(KorvilTrace, FormattedPointsStoreTheirText) {
  TraceCapture trace;
  const std::string section = "Semaphores";
  const int line = __LINE__ + 1;
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "could not get section \"%s\" !", section.c_str());
  EXPECT_THAT(trace.Lines(),
              ElementsAre(At("ERR", line, "could not get section \"Semaphores\" !")));
  // The text is stored with its NUL: 16 + 36 + 1 rounded to 4.
  EXPECT_EQ(trace.Records().at(0).raw.size(), 56u);
}

TEST(KorvilTrace, ClosedGateEvaluatesNoArgument) {
  TraceCapture trace;
  // Until it is registered, a module has its levels at korvil_default_levels, which other modules
  // use too. This write comes first so that the level changed below is not taken from an
  // unregistered module.
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "registers the module");
  auto* level = const_cast<std::uint8_t*>(korvil_module_.levels);
  // Put back before the test ends, because other tests here write INF points through the same
  // module and need its gate open.
  const std::uint8_t saved = *level;
  *level = KORVIL_LEVEL_ERR;
  // Both closed points would raise this counter, one through the lambda and one directly, so zero
  // proves that neither argument list ran.
  int evaluated = 0;
  auto narrow = [&](const std::wstring& wide) {
    ++evaluated;
    return std::string(wide.begin(), wide.end());
  };
  const std::wstring name = L"Section";
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "section %s", narrow(name).c_str());
  KORVIL_TRACE(KORVIL_LEVEL_WRN, "value %d", ++evaluated);
  EXPECT_EQ(evaluated, 0);
  const int line = __LINE__ + 1;
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "section %s", narrow(name).c_str());
  *level = saved;
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(trace.Lines().back(), At("ERR", line, "section Section"));
}

TEST(KorvilTrace, FirstPointOfAModulePassesItsGateThenTheRegisteredLevelHolds) {
  TraceCapture trace;
  Records detail("first_gate", KorvilMessage("detail"), 0, KORVIL_LEVEL_3, KORVIL_KIND_FIXED_TEXT);
  EXPECT_TRUE(korvil_gate(&detail.module, KORVIL_LEVEL_3));
  // The call registers the module, which brings its own level INF into force, and then checks the
  // point again. LEVEL_3 is more detailed than INF, so nothing is written and the point gets no
  // index.
  korvil_trace(&detail.point, 0);
  EXPECT_NE(detail.module.labelIndex, 0);
  EXPECT_EQ(detail.point.index, 0) << "dropped above the registered level, still unregistered";
  EXPECT_FALSE(korvil_gate(&detail.module, KORVIL_LEVEL_3));
  EXPECT_TRUE(korvil_gate(&detail.module, KORVIL_LEVEL_INF));
  EXPECT_THAT(trace.Lines(), IsEmpty());
}

TEST(KorvilTrace, ArgumentBytesTwoAndSixtyEight) {
  TraceCapture trace;
  Records shortValue("arg_bytes", KorvilMessage("v=%X"), 2, KORVIL_LEVEL_INF,
                     KORVIL_KIND_FIXED_TEXT);
  Records tooMany("arg_bytes", KorvilMessage("many"), 68, KORVIL_LEVEL_INF, KORVIL_KIND_FIXED_TEXT);
  // Two argument bytes keep only the low half of the value, 0x5678, and 16 + 2 = 18 is rounded up
  // to 20.
  korvil_trace(&shortValue.point, 0, 0x12345678u);
  // The point claims 68 bytes but only three arguments are passed. The entry still gets the size
  // 16 + 68 = 84, and its text must read back without them.
  korvil_trace(&tooMany.point, 0, 1u, 2u, 3u);
  const auto records = trace.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].raw.size(), 20u);
  EXPECT_EQ(Word(records[0].raw, 16), 0x5678);
  EXPECT_EQ(records[0].text, "v=5678");
  EXPECT_EQ(records[1].raw.size(), 84u) << "the computed size, without argument bytes";
  EXPECT_EQ(records[1].text, "many");
}

// The fixed-slot calls take a short way once a point is registered; a point whose argument
// bytes differ from what the call passes must still get what the general call writes for it.
TEST(KorvilTrace, FixedSlotCallsWriteWhatTheGeneralCallWrites) {
  // argBytes is what the point declares, and passed is how many 32-bit slots the fixed-slot call
  // hands over.
  struct Case {
    std::uint16_t argBytes;
    unsigned passed;
  };
  // The first three pairs agree. The others cover a two-byte value, calls that pass fewer slots
  // than the point declares, and calls that pass more.
  const Case cases[] = {{0, 0}, {4, 1}, {8, 2}, {2, 1}, {8, 1}, {4, 2}, {0, 2}, {12, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "argBytes " << c.argBytes << ", slots " << c.passed);
    TraceCapture trace;
    Records fixed("fixed", KorvilMessage("f"), c.argBytes, KORVIL_LEVEL_INF,
                  KORVIL_KIND_FIXED_TEXT);
    Records general("general", KorvilMessage("g"), c.argBytes, KORVIL_LEVEL_INF,
                    KORVIL_KIND_FIXED_TEXT);
    // Twice each: the first write registers the point, the second takes the short way.
    for (std::uint32_t round = 1; round <= 2; ++round) {
      const std::uint32_t a = 0x11223344u * round, b = 0x55667788u + round;
      if (c.passed == 0) korvil_trace_0(&fixed.point, 0);
      if (c.passed == 1) korvil_trace_1(&fixed.point, 0, a);
      if (c.passed == 2) korvil_trace_2(&fixed.point, 0, a, b);
      korvil_trace(&general.point, 0, a, b);
    }
    const auto records = trace.Records();
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 0; i < 4; i += 2) {
      // Each round writes the fixed entry and then the general one, so neighbours form a pair.
      // Their headers belong to different points and are not compared. With argBytes 8 and one
      // slot passed, the general call stored b in the second slot while the fixed call had nothing
      // for it, so bytes 20 to 23 are checked for zero instead.
      const auto& mine = records[i].raw;
      const auto& theirs = records[i + 1].raw;
      ASSERT_EQ(mine.size(), theirs.size());
      // Past the header: the slots the point asks for, those the call did not pass as 0.
      if (c.passed >= c.argBytes / 4 || c.argBytes < 4)
        EXPECT_TRUE(std::equal(mine.begin() + 16, mine.end(), theirs.begin() + 16));
      else
        for (std::size_t at = 16 + 4 * c.passed; at < mine.size(); ++at) EXPECT_EQ(mine[at], 0);
    }
  }
}

TEST(KorvilTrace, ShortValueMessageHasNoEntryOfItsOwn) {
  TraceCapture trace;
  Records value("short_value", KorvilMessage(4), 2, KORVIL_LEVEL_INF, KORVIL_KIND_MESSAGE_NUMBER);
  const std::uint16_t messages = korvil_state.header->messageCount;
  korvil_trace(&value.point, 0, 0x10004u);
  // A point with a message number uses that number as its index, so registering it leaves the
  // message count alone. Of the value 0x10004 the two argument bytes keep 4.
  EXPECT_EQ(value.point.index, 4);
  EXPECT_EQ(korvil_state.header->messageCount, messages);
  ASSERT_EQ(trace.Records().size(), 1u);
  EXPECT_EQ(trace.Records()[0].text, "4");
}

TEST(KorvilTrace, LongTextIsCutTo2043Characters) {
  TraceCapture trace;
  const std::string text(3000, 'x');
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%s", text.c_str());
  const auto records = trace.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, std::string(2043, 'x'));
  // 16 header bytes, 2043 characters and the NUL make 2060, which is already a multiple of 4.
  EXPECT_EQ(records[0].raw.size(), 2060u);
}

TEST(KorvilTrace, TextPoolHandsOutFourBuffersAndTakesThemBackInAnyOrder) {
  TraceCapture trace;
  Records sink("text_pool", KorvilMessage(KORVIL_MESSAGE_TEXT), 0, KORVIL_LEVEL_INF,
               KORVIL_KIND_MESSAGE_NUMBER);
  KorvilText* texts[4];
  for (int i = 0; i < 4; ++i) {
    texts[i] = korvil_format("text %d", i);
    ASSERT_NE(texts[i], nullptr);
  }
  // With the four buffers out, korvil_format returns null at once instead of waiting for one.
  EXPECT_EQ(korvil_format("fifth"), nullptr);
  korvil_trace_text(&sink.point, 0, texts[2]);
  KorvilText* again = korvil_format("again");
  // Writing a text gives its buffer back, so the only free buffer is the one just written.
  EXPECT_EQ(again, texts[2]);
  EXPECT_EQ(korvil_format("fifth"), nullptr);
  korvil_trace_text(&sink.point, 0, texts[0]);
  korvil_trace_text(&sink.point, 0, again);
  korvil_trace_text(&sink.point, 0, texts[3]);
  korvil_trace_text(&sink.point, 0, texts[1]);
  // A null text is accepted and leaves no entry, so the result of a failed korvil_format can be
  // passed on. The list below has five texts, in the order of writing and not of formatting.
  korvil_trace_text(&sink.point, 0, nullptr);
  EXPECT_THAT(trace.Texts(), ElementsAre("text 2", "text 0", "again", "text 3", "text 1"));
  for (auto*& text : texts) text = korvil_format("free");
  for (auto* text : texts) EXPECT_NE(text, nullptr);
  // Gives the four buffers back, since a later test would otherwise find the pool empty.
  for (auto* text : texts) korvil_trace_text(&sink.point, 0, text);
}

TEST(KorvilTrace, CaptureOncePointIsCapturedOnItsFirstWriteOnly) {
  TraceCapture trace;
  Records once("capture_once", KorvilMessage("### failed = %Xh"), 4, KORVIL_LEVEL_SYS_ERR,
               KORVIL_KIND_FIXED_TEXT | KORVIL_KIND_CAPTURE_ONCE);
  Records detail("capture_once", KorvilMessage("not captured"), 0, KORVIL_LEVEL_INF,
                 KORVIL_KIND_FIXED_TEXT | KORVIL_KIND_CAPTURE_ONCE);
  // The capture area may already hold records of earlier tests, so the check is on the growth.
  const std::size_t captured = korvil_attach::ReadCapture().size();
  korvil_trace(&once.point, 0, 0x102u);
  korvil_trace(&once.point, 0, 0x103u);
  korvil_trace(&detail.point, 0);
  // The first write took the capture-once flag off the point, which is why the second reached only
  // the ring.
  EXPECT_EQ(once.point.kind, KORVIL_KIND_FIXED_TEXT);
  EXPECT_THAT(trace.Texts(), ElementsAre("### failed = 102h", "### failed = 103h", "not captured"));
  const auto capture = korvil_attach::ReadCapture();
  // One more and not two: the INF point also carries the flag, but its level keeps it out of the
  // capture area.
  ASSERT_EQ(capture.size(), captured + 1);
  EXPECT_EQ(capture.back().text, "### failed = 102h");
  EXPECT_EQ(capture.back().levelName, "SYS_ERR");
}

TEST(KorvilTrace, ChannelGoesIntoTheEntry) {
  TraceCapture trace;
  KorvilSourceFile file{nullptr, 0};
  KorvilModule module{&file, "channels", korvil_default_levels, 0, KORVIL_LEVEL_INF, 3, &module};
  // With several channels, capture is tracked by one mask bit per channel, here 0x7 for channels 0
  // to 2. The calls get the address of the inner point and still change the mask, so such a point
  // has to sit inside this struct.
  KorvilChannelTracePoint point{
      {&module, "a/b.cpp", KorvilMessage("on %d"), 0, 3, 4, KORVIL_LEVEL_SYS_ERR,
       KORVIL_KIND_FIXED_TEXT | KORVIL_KIND_CAPTURE_ONCE},
      0x7};
  korvil_trace(&point.point, 2, 9u);
  korvil_trace(&point.point, 1, 8u);
  const auto records = trace.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].channel, 2u);
  EXPECT_EQ(records[1].channel, 1u);
  EXPECT_EQ(korvil_attach::FormatLine(records[0]), "SYS_ERR channels b.cpp:3 on 9");
  // Channel 2 clears 0x4 and channel 1 clears 0x2, which leaves 0x1. The capture-once flag stays
  // on because channel 0 has not been captured yet.
  EXPECT_EQ(point.channelMask, 0x1u) << "channels 1 and 2 captured";
  EXPECT_NE(point.point.kind & KORVIL_KIND_CAPTURE_ONCE, 0);
}

}  // namespace
