/*
 * Checks what registration leaves in the shared tables, both in normal use and when a table, the
 * string area or the ring runs out of room. A case sets its capacities in Options before it
 * attaches, registers modules directly or through a point's first write, and compares the header's
 * counters with exact numbers. Those numbers build on what attaching itself puts in: two labels,
 * so the first module of a test gets label 3, and six messages. Where output matters, a mark is
 * taken before the writes and the reader decodes what follows it.
 */
#include "korvil/korvil_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "korvil/korvil_lock.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "test_support/own_process.h"

// Every case needs tables of its own and attaches with its own capacities.
#define ATTACH_FRESH(options) TOLVANE_ATTACH_IN_OWN_PROCESS(options)

namespace {

using ::testing::ElementsAre;

// A module record wired to its own parts: `record` points at `file` and at itself, so an object
// must stay where it was built, and a copy would still point into its source. Registration puts
// the record's address in the module list, so the object must also outlive the use of that list
// and of its points.
struct Module {
  KorvilSourceFile file{nullptr, 0};
  KorvilModule record;
  explicit Module(const char* name, std::uint8_t channels = 1,
                  std::uint8_t defaultLevel = KORVIL_LEVEL_INF)
      : record{&file, name, korvil_default_levels, 0, defaultLevel, channels, &record} {}
  // The point refers to this module's record, and its first write registers the module too if that
  // has not happened yet. argBytes must match what the write passes, 4 for one unsigned value.
  KorvilTracePoint Point(const char* text, std::uint16_t argBytes = 0,
                         std::uint8_t level = KORVIL_LEVEL_ERR) {
    return {&record, "src/module.cpp",      KorvilMessage(text), 0, 12, argBytes,
            level,   KORVIL_KIND_FIXED_TEXT};
  }
};

// Holds the module lock across the call. Storing a new name takes the string lock inside it, so
// the order is modules before strings.
void Register(KorvilModule& module) {
  korvil_lock(KORVIL_LOCK_MODULES);
  korvil_register_module(&module);
  korvil_unlock(KORVIL_LOCK_MODULES);
}

const KorvilHeader& Header() { return *korvil_state.header; }
std::string StringAt(std::uint16_t offset) { return korvil_state.stringArea + offset; }
// Label indexes count from 1 and table slots from 0: Label(3) is labelTable[2]. Index 0 would read
// in front of the table.
const KorvilLabel& Label(std::uint16_t labelIndex) {
  return korvil_state.labelTable[labelIndex - 1];
}

TEST(KorvilRegister, AttachLeavesTheBufferAsRegistrationExpectsIt) {
  ATTACH_FRESH(korvil_attach::Options());
  // Attaching registers this module itself. Its label, number 2, is where modules go that find the
  // label table full.
  EXPECT_EQ(korvil_label_overflow_module.labelIndex, 2);
  EXPECT_EQ(StringAt(Label(2).nameOffset), "label_overflow");
  EXPECT_EQ(Header().labelCount, 2);
  EXPECT_EQ(StringAt(KORVIL_STRING_EMPTY), "");
  EXPECT_GE(Header().messageCount, KORVIL_MESSAGE_TEXT);
  EXPECT_EQ(Header().version, KORVIL_VERSION_LISTS);
}

TEST(KorvilRegister, ModulesOfOneNameShareTheirLabelAndLevel) {
  korvil_attach::Options options;
  options.maxLevel = KORVIL_LEVEL_WRN;
  ATTACH_FRESH(options);
  Module first("tolvane"), second("tolvane"), channels("tolvane", 2, KORVIL_LEVEL_ERR);
  Register(first.record);
  // Taken once the first registration has stored "tolvane": if the fill is the same later, neither
  // of the other two modules stored the name again.
  const std::uint16_t fill = Header().stringFill;
  Register(second.record);
  EXPECT_EQ(first.record.labelIndex, 3);
  EXPECT_EQ(second.record.labelIndex, 3);
  EXPECT_EQ(Header().labelCount, 3);
  EXPECT_EQ(Label(3).level, KORVIL_LEVEL_WRN) << "default INF, held to maxLevel";
  // A level set on the label reaches every module's gate.
  korvil_state.labelTable[2].level = KORVIL_LEVEL_ERR;
  // second is not registered again after the change. Its gate sees the new level because the
  // record's level pointer leads to the shared label, not to a copy.
  EXPECT_FALSE(korvil_gate(&second.record, KORVIL_LEVEL_WRN));
  EXPECT_TRUE(korvil_gate(&second.record, KORVIL_LEVEL_ERR));
  // A module with several channels appends labels of its own but reuses the stored name.
  Register(channels.record);
  EXPECT_EQ(channels.record.labelIndex, 4);
  EXPECT_EQ(Header().labelCount, 5);
  EXPECT_EQ(Header().stringFill, fill);
  EXPECT_EQ(Label(5).nameOffset, Label(3).nameOffset);
  EXPECT_EQ(Label(5).flags, KORVIL_LABEL_CHANNEL | 1);
  // The byte in front of a stored name holds a level, so a change to how names are laid out has to
  // keep that byte.
  EXPECT_EQ(korvil_state.stringArea[Label(3).nameOffset - 1], KORVIL_LEVEL_ERR);
  // The list counts modules, not labels: first and second share label 3 and are both in it, in
  // order of registration.
  EXPECT_EQ(Header().moduleListCount, 3);
  EXPECT_EQ(korvil_state.moduleList[2], &channels.record);
}

// A reader takes the label count without the module lock: every label below the count it sees
// has its name. Holding the string lock stops a registration while it stores the name.
TEST(KorvilRegister, ALabelIsCountedOnlyOnceItsNameIsThere) {
  ATTACH_FRESH(korvil_attach::Options());
  const std::uint16_t before = __atomic_load_n(&korvil_state.header->labelCount, __ATOMIC_ACQUIRE);
  Module late("late_label");
  korvil_lock(KORVIL_LOCK_STRINGS);
  std::thread registering([&late] { Register(late.record); });
  // Gives the other thread time to get as far as the string lock. A count raised before the name
  // is stored would then show as before + 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint16_t seen = __atomic_load_n(&korvil_state.header->labelCount, __ATOMIC_ACQUIRE);
  for (std::uint16_t e = 0; e < seen; ++e)
    EXPECT_NE(korvil_state.labelTable[e].nameOffset, KORVIL_STRING_NONE)
        << "label " << e << " of " << seen << " counted without its name";
  EXPECT_EQ(seen, before);
  // Has to come before the join: the registering thread is waiting for this lock, so joining first
  // would deadlock.
  korvil_unlock(KORVIL_LOCK_STRINGS);
  registering.join();
  EXPECT_EQ(Header().labelCount, before + 1);
  EXPECT_EQ(StringAt(Label(late.record.labelIndex).nameOffset), "late_label");
}

TEST(KorvilRegister, ChannelLabelsComeFromTheReferenceRegion) {
  korvil_attach::Options options;
  options.labels = 16;
  // A preset is a name, a channel and a level. The two for "axis" are out of channel order with
  // another name between them, so they must be matched by name and channel, not by position.
  options.refPresets = {
      {"axis", 1, KORVIL_LEVEL_2}, {"spindle", 0, KORVIL_LEVEL_1}, {"axis", 0, KORVIL_LEVEL_ERR}};
  ATTACH_FRESH(options);
  // The presets take the end of the table: 16 slots less 3 presets puts the start at slot 13,
  // counted from 0.
  EXPECT_EQ(Header().refStart, 13);
  const std::uint16_t fill = Header().stringFill;
  Module axis("axis", 2), single("spindle");
  Register(axis.record);
  EXPECT_EQ(axis.record.labelIndex, 3);
  EXPECT_EQ(Label(3).level, KORVIL_LEVEL_ERR);
  EXPECT_EQ(Label(4).level, KORVIL_LEVEL_2);
  // Both axis presets are used up, so the region shrinks from 13 to 15, and the one left over is
  // found in the last slot.
  EXPECT_EQ(Header().refStart, 15);
  EXPECT_EQ(StringAt(korvil_state.labelTable[15].nameOffset), "spindle");
  EXPECT_EQ(Header().stringFill, fill) << "the preset's name is reused";
  // One channel: the region is not searched.
  Register(single.record);
  EXPECT_EQ(single.record.labelIndex, 5);
  EXPECT_EQ(Header().refStart, 15);
}

TEST(KorvilRegister, FullLabelTableMapsOntoLabelOverflow) {
  korvil_attach::Options options;
  // Labels 1 and 2 are there from attaching, `one` takes 3 and `two` takes 4 and 5. After that
  // `three` loses 1 label and `four` loses 3, which makes lostLabels 4.
  options.labels = 5;
  options.moduleList = 8;
  ATTACH_FRESH(options);
  Module one("one"), two("two", 2), three("three"), four("four", 3);
  Register(one.record);
  Register(two.record);
  Register(three.record);
  Register(four.record);
  EXPECT_EQ(Header().labelCount, 5);
  EXPECT_EQ(three.record.labelIndex, 2);
  // The level pointer moves to the overflow label as well, slot 1 being label 2, so the module's
  // gate follows that label's level.
  EXPECT_EQ(three.record.levels, &korvil_state.labelTable[1].level);
  EXPECT_EQ(four.record.labelIndex, 2);
  EXPECT_EQ(Header().lostLabels, 4);
  EXPECT_EQ(Header().moduleListCount, 2) << "overflowing modules are not listed";
  // Their points are registered and written as usual.
  const auto mark = korvil_attach::MarkNow();
  KorvilTracePoint point = three.Point("still written");
  korvil_trace(&point, 0);
  EXPECT_THAT(korvil_attach::LinesSince(mark),
              ElementsAre("ERR label_overflow module.cpp:12 still written"));
}

TEST(KorvilRegister, FullMessageTableDropsOnceThenWritesMessageTwo) {
  korvil_attach::Options options;
  // Leaves room for a single message after the six from attaching: `fits` becomes number 7 and
  // `late` finds the table full.
  options.messages = 7;
  ATTACH_FRESH(options);
  Module module("tolvane");
  KorvilTracePoint fits = module.Point("fits %d", 4);
  KorvilTracePoint late = module.Point("late %d", 4);
  const auto mark = korvil_attach::MarkNow();
  korvil_trace(&fits, 0, 1u);
  korvil_trace(&late, 0, 2u);
  EXPECT_EQ(fits.index, 7);
  EXPECT_EQ(late.index, KORVIL_MESSAGE_TABLE_FULL);
  EXPECT_EQ(Header().lostMessages, 1);
  // The point is marked as refused by now, so it does not try to register and is not counted
  // again. This write goes out as the table-full message with its argument, 0x2A, in hex.
  korvil_trace(&late, 0, 0x2Au);
  EXPECT_EQ(Header().lostMessages, 1);
  EXPECT_THAT(korvil_attach::LinesSince(mark),
              ElementsAre("ERR tolvane module.cpp:12 fits 1", "? ### Message table full 0000002A"));
}

// A point that writes its level into the entry keeps its index in 12 bits: it is refused at
// message-table entry 4095 like a point of a full table, although the table has room for points
// that do not; its writes read as the table-full message, as those of any refused point.
TEST(KorvilRegister, LevelInTheEntryEndsAtMessage4095) {
  korvil_attach::Options options;
  // Well above 4095, so that the refusal below comes from the width of the index and not from a
  // full table.
  options.messages = 8192;
  ATTACH_FRESH(options);
  Module module("tolvane");
  std::vector<KorvilTracePoint> fill;
  fill.reserve(4095);
  while (fill.size() + Header().messageCount < 4095) fill.push_back(module.Point("fill"));
  for (KorvilTracePoint& point : fill) korvil_trace(&point, 0);
  ASSERT_EQ(Header().messageCount, 4095);
  KorvilTracePoint levelled =
      module.Point("levelled %d", 4, KORVIL_LEVEL_WRN | KORVIL_LEVEL_IN_ENTRY);
  KorvilTracePoint plain = module.Point("plain %d", 4);
  const auto mark = korvil_attach::MarkNow();
  korvil_trace(&levelled, 0, 1u);
  EXPECT_EQ(levelled.index, KORVIL_MESSAGE_TABLE_FULL);
  EXPECT_EQ(Header().lostMessages, 1);
  korvil_trace(&levelled, 0, 0x2Bu);
  korvil_trace(&plain, 0, 3u);
  // The next number is 4096, or 0x1000, which needs 13 bits. `plain` still gets it, so refusing
  // `levelled` used up no entry.
  EXPECT_EQ(plain.index, 4096);
  EXPECT_EQ(Header().lostMessages, 1);
  EXPECT_THAT(korvil_attach::LinesSince(mark), ElementsAre("? ### Message table full 0000002B",
                                                           "ERR tolvane module.cpp:12 plain 3"));
}

TEST(KorvilRegister, FullStringAreaGivesOffsetZero) {
  korvil_attach::Options options;
  options.strings = 256;
  ATTACH_FRESH(options);
  // With a fill of F the filler has 253 - F characters and a terminator, which brings the fill to
  // 254 of 256. "ab" then needs 3 bytes and fails, while "a" takes the last 2.
  const std::string filler(255 - Header().stringFill - 2, 'f');
  EXPECT_NE(korvil_intern(filler.c_str()), KORVIL_STRING_NONE);
  EXPECT_EQ(korvil_intern("ab"), KORVIL_STRING_NONE) << "needs 3 bytes, 2 are left";
  EXPECT_NE(korvil_intern("a"), KORVIL_STRING_NONE);
  EXPECT_EQ(Header().stringFill, 256);
  const std::uint16_t fill = Header().stringFill;
  // Empty and null texts map to the one empty string that is there from attaching, so they work in
  // a full area and store nothing.
  EXPECT_EQ(korvil_intern(""), KORVIL_STRING_EMPTY);
  EXPECT_EQ(korvil_intern(nullptr), KORVIL_STRING_EMPTY);
  EXPECT_EQ(Header().stringFill, fill);
  Module module("a_module_name_too_long");
  KorvilTracePoint point = module.Point("text %d", 4);
  const auto mark = korvil_attach::MarkNow();
  korvil_trace(&point, 0, 5u);
  EXPECT_NE(module.record.labelIndex, 0) << "registration goes on without the name";
  EXPECT_EQ(Label(module.record.labelIndex).nameOffset, KORVIL_STRING_NONE);
  // With no room for the names or the text, the level is what remains of the line, but the entry
  // itself is still written and read back.
  EXPECT_THAT(korvil_attach::LinesSince(mark), ElementsAre("ERR "));
}

TEST(KorvilRegister, NamesAndTextsAreCut) {
  ATTACH_FRESH(korvil_attach::Options());
  const std::string text(3000, 't');
  const std::uint16_t fill = Header().stringFill;
  const std::uint16_t offset = korvil_intern(text.c_str());
  EXPECT_EQ(StringAt(offset), text.substr(0, KORVIL_TEXT_INTERN_MAX));
  // The cut text takes one byte more than its characters, for the terminator.
  EXPECT_EQ(Header().stringFill, fill + KORVIL_TEXT_INTERN_MAX + 1);
  const std::string name = "a_module_name_of_forty_characters_long_";
  ASSERT_EQ(name.size() + 1, 40u);
  const std::string name40 = name + "!";
  Module first(name40.c_str()), second(name40.c_str());
  Register(first.record);
  Register(second.record);
  // 36 of the 40 characters are stored. The second module finds this label although its own name
  // is longer than the stored one, so the lookup has to compare the cut form.
  EXPECT_EQ(StringAt(Label(first.record.labelIndex).nameOffset), name40.substr(0, 36));
  EXPECT_EQ(second.record.labelIndex, first.record.labelIndex) << "found by its stored name";
}

TEST(KorvilRegister, SourceFilesRegisterTheirBaseName) {
  ATTACH_FRESH(korvil_attach::Options());
  // The separator stands at index 260, beyond the part that is searched. The whole path then
  // counts as the base name and is cut like other long texts.
  const std::string deep = std::string(260, 'd') + "/late.cpp";
  struct {
    const char* path;
    const char* base;
  } cases[] = {{"x/y\\z.cpp", "z.cpp"},
               {"a\\b/c.cpp", "c.cpp"},
               {"plain.cpp", "plain.cpp"},
               {"dir/", ""},
               {deep.c_str(), deep.c_str()}};  // separators past 256 characters are not seen
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path).substr(0, 40));
    KorvilSourceFile record{nullptr, 0};
    korvil_register_file(&record, c.path);
    EXPECT_EQ(StringAt(record.nameOffset), std::string(c.base).substr(0, KORVIL_TEXT_INTERN_MAX));
  }
  KorvilSourceFile own{"own/path.cpp", 0};
  // With a null path the record's own path is used, and it is reduced to its base name in the same
  // way.
  korvil_register_file(&own, nullptr);
  EXPECT_EQ(StringAt(own.nameOffset), "path.cpp");
}

TEST(KorvilRegister, CountersSaturate) {
  korvil_attach::Options options;
  // `listed` takes the last label and the one place in the module list, and the messages from
  // attaching fill their table, so the registrations after it run into full tables.
  options.labels = 3;
  options.messages = 6;
  options.moduleList = 1;
  ATTACH_FRESH(options);
  KorvilHeader& header = *korvil_state.header;
  Module listed("listed");
  Register(listed.record);
  // `wide` loses 3 labels, and 0xFFFE + 3 would wrap to 1 in 16 bits. The other two counters start
  // at the limit, where one more would wrap to 0.
  header.lostLabels = 0xFFFE;
  header.lostMessages = 0xFFFF;
  header.moduleListLost = 0xFFFF;
  Module wide("wide", 3);
  Register(wide.record);
  EXPECT_EQ(header.lostLabels, 0xFFFF);
  Register(wide.record);  // registering again counts again, and stays saturated
  EXPECT_EQ(header.lostLabels, 0xFFFF);
  KorvilTracePoint point = listed.Point("no room");
  korvil_trace(&point, 0);
  EXPECT_EQ(header.lostMessages, 0xFFFF);
  // Shares the name, and so the label, of `listed`. It therefore gets past the full label table
  // and fails just for want of a place in the list.
  Module unlisted("listed");
  Register(unlisted.record);
  EXPECT_EQ(header.moduleListCount, 1);
  EXPECT_EQ(header.moduleListLost, 0xFFFF);
}

TEST(KorvilRegister, CaptureAreaRunningFullEndsCapturing) {
  ATTACH_FRESH(korvil_attach::Options());
  Module module("tolvane");
  const KorvilTracePoint once = {&module.record,
                                 "cap.cpp",
                                 KorvilMessage(KORVIL_MESSAGE_TEXT),
                                 0,
                                 1,
                                 0,
                                 KORVIL_LEVEL_SYS_ERR,
                                 KORVIL_KIND_MESSAGE_NUMBER | KORVIL_KIND_CAPTURE_ONCE};
  KorvilTracePoint points[5] = {once, once, once, once, once};
  const auto mark = korvil_attach::MarkNow();
  const std::string text(1300, 'c');
  for (int i = 0; i < 4; ++i) korvil_emit_text(&points[i], 0, text.c_str(), 1300);
  // Three entries of 1320 bytes fit; the fourth would reach 4096 and switches capture off.
  EXPECT_EQ(korvil_state.captureArea, nullptr);
  // 3 * 1320 is 3960 bytes. The fourth entry adds nothing to the fill, although it is the one that
  // switches capturing off.
  EXPECT_EQ(Header().captureFill, 3 * 1320u);
  // 16 bytes would still fit after 3960, but once capturing is off a small request gets null as
  // well.
  EXPECT_EQ(korvil_capture_alloc(16), nullptr);
  korvil_emit_text(&points[4], 0, "small", 5);
  // The capture-once flag is gone after the write even though nothing was captured, which leaves
  // the plain message-number kind.
  EXPECT_EQ(points[4].kind, KORVIL_KIND_MESSAGE_NUMBER);
  EXPECT_EQ(korvil_attach::ReadCapture().size(), 3u);
  EXPECT_EQ(korvil_attach::ReadSince(mark).size(), 5u) << "every write still goes to the buffer";
}

TEST(KorvilRegister, SizeMaskCutsTextsAndArguments) {
  korvil_attach::Options options;
  // 0x00FC is 252, the largest entry size here. A longer entry is cut to 252 bytes; its size is
  // not simply masked, which would turn 317 into 60.
  options.sizeMask = 0x00FC;
  ATTACH_FRESH(options);
  Module module("tolvane");
  KorvilTracePoint text = {&module.record,
                           "m.cpp",
                           KorvilMessage(KORVIL_MESSAGE_TEXT),
                           0,
                           1,
                           0,
                           KORVIL_LEVEL_ERR,
                           KORVIL_KIND_MESSAGE_NUMBER};
  KorvilTracePoint values = module.Point("%d %d", 64);
  const auto mark = korvil_attach::MarkNow();
  const std::string long_text(300, 'm');
  korvil_emit_text(&text, 0, long_text.c_str(), 300);
  korvil_trace(&values, 0, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u);
  const auto records = korvil_attach::ReadSince(mark);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].raw.size(), 0xFCu);
  // 252 bytes less the 16 in front of the text and one for the terminator leave 235 characters.
  EXPECT_EQ(records[0].text, std::string(0xFC - 17, 'm'));
  // 16 bytes in front and 64 of arguments make 80, below the limit of 252, so this entry keeps its
  // full size. Its format prints two of the sixteen values.
  EXPECT_EQ(records[1].raw.size(), 80u);
  EXPECT_EQ(records[1].text, "1 2");
}

TEST(KorvilRegister, SmallRingCountsWhatItOverwritesAndRefuses) {
  korvil_attach::Options options;
  // Four segments of 256 bytes, far too few for 100 writes, so the writer has to wrap the ring and
  // overwrite its own older entries.
  options.ringBytes = 4 * 256;
  options.segmentBytes = 256;
  ATTACH_FRESH(options);
  Module module("tolvane");
  KorvilTracePoint point = module.Point("n %d", 4);
  constexpr unsigned kWrites = 100;
  for (unsigned i = 0; i < kWrites; ++i) korvil_trace(&point, 0, i);
  // A default mark reads from the oldest entry still in the ring. When no time mark took room that
  // is 3 * 9 + 1 = 28 records, and 72 are counted as overwritten.
  const auto records = korvil_attach::ReadSince(korvil_attach::Mark{});
  const auto counts = korvil_attach::Counts();
  // 192 bytes of entries per segment: 9 entries of 20 bytes each, fewer where a time mark took
  // room (the tick moved while they were written), down to 4 when every entry has a mark of its
  // own (24 bytes), as it does while the ticker dozes: a slow machine's writes can be that. The
  // ring's four segments then hold 3 * 9 + 100 % 9 entries when no mark took room, and up to 9
  // in each (the writer's own included) once a mark in an earlier segment moved where the later
  // ones begin.
  EXPECT_EQ(records.size() + counts.overwritten, kWrites);
  EXPECT_EQ(records.back().text, "n 99");
  EXPECT_LE(records.size(), 4 * 9u);
  // The lower bound counts three full segments at 4 entries each and leaves out the writer's
  // current one, which may have just been started.
  EXPECT_GE(records.size(), 3 * 4u);
  const std::string text(300, 'r');
  korvil_emit_text(&point, 0, text.c_str(), 300);
  EXPECT_EQ(korvil_attach::Counts().refused, 1u) << "larger than a segment";
}

}  // namespace
