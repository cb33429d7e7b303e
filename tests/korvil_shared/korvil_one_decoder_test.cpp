// The in-process reader and the viewer decode a buffer's entries through the same decoder: for
// the same shared buffer, and for the trace file saved from it, they give the same lines byte for
// byte. The buffers are made to hold what the two once decoded apart: names the string area had
// no room for, points that found the message table full, levels carried in the entry, channels.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "korvil/korvil_state.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_file.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_reader.h"
#include "korvil_attach/korvil_shared.h"
#include "test_support/ipc_names.h"
#include "test_support/own_process.h"
#include "test_support/scratch.h"

KORVIL_MODULE("decoded");

namespace {

using tolvane::test::Narrow;
using tolvane::test::TempDir;
using tolvane::test::UniqueIpcName;

struct Case {
  const char* name;
  std::uint32_t messages;
  std::uint32_t strings;
  std::size_t filler;  // characters interned first, to fill the string area
};

class OneDecoder : public ::testing::TestWithParam<Case> {};

// A module of two channels and a point whose level goes into its entry, made by hand.
struct ChannelPoints {
  KorvilSourceFile file{nullptr, 0};
  KorvilModule module{&file, "channels", korvil_default_levels, 0, KORVIL_LEVEL_INF, 2, &module};
  KorvilTracePoint inEntry{&module,
                           "src/channels.cpp",
                           KorvilMessage("level in entry %u"),
                           0,
                           41,
                           4,
                           static_cast<std::uint8_t>(KORVIL_LEVEL_WRN | KORVIL_LEVEL_IN_ENTRY),
                           KORVIL_KIND_FIXED_TEXT};
};

void WritePoints(ChannelPoints& hand) {
  for (int round = 0; round < 2; ++round) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "value %d", -7 - round);
    KORVIL_TRACE(KORVIL_LEVEL_WRN, "no value");
    KORVIL_TRACE(KORVIL_LEVEL_INF, "%u of %u and %llx", 2u, 3u, 0x1234567890ull);
    KORVIL_TRACE(KORVIL_LEVEL_INF, "short %hd", static_cast<short>(-5));
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "text %s %d", "point", round);
    korvil_trace(&hand.inEntry, 1, 9u);
    korvil_trace(&hand.inEntry, 0, 10u);
  }
}

TEST_P(OneDecoder, ReaderAndViewerGiveTheSameLines) {
  const std::string name = Narrow(UniqueIpcName("decoder"));
  korvil_attach::Options options;
  options.bufferName = name;
  options.messages = GetParam().messages;
  options.strings = GetParam().strings;
  options.ringBytes = std::size_t{256} << 10;
  options.segmentBytes = std::size_t{16} << 10;
  TOLVANE_ATTACH_IN_OWN_PROCESS(options);
  struct Unlink {
    std::string object;
    ~Unlink() { shm_unlink(object.c_str()); }
  } unlink{"/" + name};

  if (GetParam().filler != 0) korvil_intern(std::string(GetParam().filler, 'f').c_str());
  ChannelPoints hand;
  WritePoints(hand);
  const std::vector<std::string> reader = korvil_attach::LinesSince(korvil_attach::Mark{});
  ASSERT_GE(reader.size(), 10u);

  // The viewer's way: a snapshot of the buffer, opened by name.
  korvil_attach::Mapping mapping;
  std::string error;
  ASSERT_TRUE(korvil_attach::OpenExisting(name, mapping, error)) << error;
  std::vector<std::uint8_t> snapshot;
  korvil_attach::Snapshot(mapping.base, mapping.offsets, mapping.geometry, snapshot);
  korvil_attach::Unmap(mapping);
  korvil_attach::TraceImage image;
  ASSERT_TRUE(image.Open(snapshot.data(), snapshot.size(), error)) << error;
  std::vector<std::string> viewer;
  for (const korvil_attach::ImageEntry& e : image.Entries(korvil_attach::layout::MonotonicNs()))
    viewer.push_back(korvil_attach::FormatLine(e));
  EXPECT_EQ(viewer, reader);

  // And the file saved from it.
  const TempDir folder("korvil-decoder");
  const std::string path = folder.path() + "/saved.trace";
  ASSERT_TRUE(korvil_attach::SaveFile(path, snapshot, 1000000000u, error)) << error;
  korvil_attach::TraceFile file;
  ASSERT_TRUE(file.Open(path, error)) << error;
  korvil_attach::TraceImage saved;
  ASSERT_TRUE(saved.Open(file.image(), file.imageBytes(), error)) << error;
  std::vector<std::string> fromFile;
  for (const korvil_attach::ImageEntry& e : saved.Entries(file.savedMonoNs()))
    fromFile.push_back(korvil_attach::FormatLine(e));
  EXPECT_EQ(fromFile, reader);
}

INSTANTIATE_TEST_SUITE_P(Buffers, OneDecoder,
                         ::testing::Values(Case{"roomy", 8192, 0xFFFF, 0},
                                           // Room for the predefined messages and two more.
                                           Case{"table_full", 8, 0xFFFF, 0},
                                           // No room for the module's names and texts.
                                           Case{"strings_full", 8192, 256, 100}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
