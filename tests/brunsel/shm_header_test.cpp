/*
 * Checks sections with and without a header through pairs of CVCShmHeader objects: one makes a
 * section, another opens it by the same name, and what one writes must show in the other. The
 * refusals need headers the class would not write itself, so a plain CVCShmHelper puts those bytes
 * in place before the open is tried. The last test builds the object on no helper at all.
 */
#include "brunsel/VCShmHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "brunsel/VCShmHelper.h"
#include "halvek/QelWinAPIWrapper.h"
#include "test_support/ipc_names.h"
#include "test_support/section_bytes.h"

namespace {

using tolvane::test::SectionBytes;
using tolvane::test::UniqueIpcName;

// Gives a helper with a wrapper of its own, so the two sides of a test have only the section's
// name in common.
std::shared_ptr<CVCShmHelper> NewHelper() {
  return std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>());
}

TEST(ShmHeader, SectionWithHeaderOpensByNameAlone) {
  const std::wstring name = UniqueIpcName("header");
  CVCShmHeader maker(NewHelper());
  ASSERT_TRUE(maker.CreateSharedMemoryWithHeader(name, 1000));
  EXPECT_TRUE(maker.HasHeader());
  EXPECT_EQ(maker.GetHeaderState(), SHM_STATE_EMPTY);
  EXPECT_FALSE(maker.IsShmPayloadValid());

  CVCShmHeader user(NewHelper());
  ASSERT_TRUE(user.OpenSharedMemoryWithHeader(name));
  EXPECT_TRUE(user.IsValid());
  EXPECT_TRUE(user.HasHeader());
  EXPECT_EQ(user.GetSharedMemoryName(), name);
  EXPECT_EQ(user.GetHeaderSizeBytes(), sizeof(NCUshmHeadDefType));
  // The size the section has, which an opener by name sees: on Windows its whole pages.
  EXPECT_EQ(user.GetSharedMemorySizeBytes(), SectionBytes(1000 + sizeof(NCUshmHeadDefType)));
  EXPECT_EQ(user.GetHeaderVersion(), NCU_SHM_HEADER_VERSION);
  const CQelResult<NCUshmHeadDefType> header = user.ReadSHMHeader();
  ASSERT_TRUE(header.IsSuccess());
  EXPECT_EQ(header.GetValue().magic, NCU_SHM_MAGIC);
  EXPECT_EQ(header.GetValue().payloadBytes, 1000u);

  // Ten bytes take in the NUL after the nine characters, which the string comparison below relies
  // on. Storing the payload also moves the state on from empty, so the other object now finds it
  // valid.
  ASSERT_TRUE(maker.SetPayloadMem("axis data", 10));
  EXPECT_TRUE(user.IsShmPayloadValid());
  EXPECT_STREQ(static_cast<const char*>(user.GetPayloadPointer()), "axis data");
  // The limit is the 1000 payload bytes in the header, even where a section of whole pages would
  // have room for 1001.
  EXPECT_FALSE(user.SetPayloadMem(std::string(1001, 'x').data(), 1001)) << "larger than payload";
  EXPECT_TRUE(user.SetHeaderState(SHM_STATE_INVALID));
  EXPECT_EQ(maker.GetHeaderState(), SHM_STATE_INVALID);
  EXPECT_FALSE(user.SetHeaderState(SHM_STATE_NONE));
  // A reset clears the payload but leaves a usable header, from which the maker then reads the
  // empty state.
  ASSERT_TRUE(user.ResetSharedMemory());
  EXPECT_EQ(maker.GetHeaderState(), SHM_STATE_EMPTY);
  EXPECT_STREQ(static_cast<const char*>(maker.GetPayloadPointer()), "");
}

TEST(ShmHeader, SectionWithoutHeaderIsPlainMemory) {
  const std::wstring name = UniqueIpcName("plain");
  CVCShmHeader maker(NewHelper());
  ASSERT_TRUE(maker.CreateSharedMemoryWithoutHeader(name, 256));
  CVCShmHeader user(NewHelper());
  ASSERT_TRUE(user.OpenSharedMemoryWithoutHeader(name, 256));
  EXPECT_FALSE(user.HasHeader());
  EXPECT_EQ(user.GetHeaderSizeBytes(), 0u);
  EXPECT_EQ(user.GetHeaderState(), SHM_STATE_NONE);
  EXPECT_FALSE(user.ReadSHMHeader().IsSuccess());
  EXPECT_TRUE(user.IsShmPayloadValid());
  ASSERT_TRUE(user.SetPayloadMem("plain", 6));
  EXPECT_STREQ(static_cast<const char*>(maker.GetPayloadPointer()), "plain");
  EXPECT_TRUE(user.OpenSharedMemoryWithoutHeader(name, SectionBytes(256)));
  // One byte beyond the section fails, and the object also loses the view it held from the open
  // before.
  EXPECT_FALSE(user.OpenSharedMemoryWithoutHeader(name, SectionBytes(256) + 1));
  EXPECT_FALSE(user.IsValid());
  EXPECT_EQ(user.GetPayloadPointer(), nullptr);
}

// A section whose start is not a header of ours can't be opened as one, and nothing stays
// open after the attempt. Sizes are checked against the size the section has (SectionBytes):
// on Windows its whole pages, so no section there is smaller than a header.
TEST(ShmHeader, OpeningWithHeaderRefusesWhatIsNoHeader) {
  // 32 header bytes and 64 payload bytes fill a section of 96 exactly; the cases below depart from
  // this header.
  NCUshmHeadDefType good{NCU_SHM_MAGIC, NCU_SHM_HEADER_VERSION, 32, SHM_STATE_VALID, 64, {}};
  auto with = [&](auto change) {
    NCUshmHeadDefType header = good;
    change(header);
    return header;
  };
  // The smallest payload that does not fit: 65 in a section of 96 bytes, or 4065 in one rounded up
  // to 4096.
  const auto payloadBeyond = [](unsigned sectionBytes) {
    return static_cast<std::uint32_t>(SectionBytes(sectionBytes) - 32 + 1);
  };
  // In the "far larger" case 0xFFFFFFF0 plus the 32 header bytes wraps to 16 in 32 bits, so a sum
  // of that width would seem to fit.
  const struct {
    const char* what;
    unsigned sectionBytes;
    NCUshmHeadDefType header;
    bool opens = false;
  } cases[] = {
      {"zeros", 96, NCUshmHeadDefType{}},
      {"another magic", 96, with([](auto& h) { h.magic ^= 1; })},
      {"another version", 96, with([](auto& h) { h.version = 2; })},
      {"another header size", 96, with([](auto& h) { h.headerBytes = 16; })},
      {"payload larger than the section", 96,
       with([&](auto& h) { h.payloadBytes = payloadBeyond(96); })},
      {"payload far larger", 96, with([](auto& h) { h.payloadBytes = 0xFFFFFFF0u; })},
      {"unknown state", 96, with([](auto& h) { h.state = 9; })},
      {"smaller than a header", 20, good, SectionBytes(20) >= sizeof(NCUshmHeadDefType)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = UniqueIpcName("bad");
    CVCShmHelper maker(std::make_shared<CQelWinAPIWrapper>());
    ASSERT_TRUE(maker.CreateSharedMemory(name, c.sectionBytes));
    // Clipped to 20 bytes for the smallest section, as a write that runs past the end is refused
    // whole.
    maker.WriteSHMRaw(0, &c.header, std::min<unsigned>(c.sectionBytes, sizeof c.header));
    // Held here too, so that the test can ask after a refusal whether the helper still has the
    // section.
    const auto helper = NewHelper();
    CVCShmHeader user(helper);
    EXPECT_EQ(user.OpenSharedMemoryWithHeader(name), c.opens);
    EXPECT_EQ(user.IsValid(), c.opens);
    EXPECT_EQ(helper->IsNull(), !c.opens);
  }
  const std::wstring name = UniqueIpcName("good");
  CVCShmHelper maker(std::make_shared<CQelWinAPIWrapper>());
  ASSERT_TRUE(maker.CreateSharedMemory(name, 96));
  ASSERT_TRUE(maker.WriteSHMRaw(0, &good, sizeof good));
  // The unchanged header must open, which shows that the refusals above come from what each case
  // changed.
  CVCShmHeader user(NewHelper());
  EXPECT_TRUE(user.OpenSharedMemoryWithHeader(name));
  EXPECT_TRUE(user.IsShmPayloadValid());
  // Writing a header obeys the same fit rule as opening one.
  EXPECT_FALSE(user.WriteSHMHeader(with([&](auto& h) { h.payloadBytes = payloadBeyond(96); })));
  EXPECT_TRUE(user.WriteSHMHeader(with([](auto& h) { h.payloadBytes = 10; })));
  EXPECT_EQ(user.ReadSHMHeader().GetValue().payloadBytes, 10u);
}

TEST(ShmHeader, WithoutAHelperNothingOpens) {
  CVCShmHeader header(nullptr);
  EXPECT_FALSE(header.CreateSharedMemoryWithHeader(UniqueIpcName("nohelper"), 16));
  EXPECT_FALSE(header.OpenSharedMemoryWithHeader(UniqueIpcName("nohelper")));
  EXPECT_FALSE(header.IsValid());
  EXPECT_FALSE(header.SetPayloadMem("x", 1));
  EXPECT_EQ(header.GetSharedMemorySizeBytes(), 0u);
}

}  // namespace
