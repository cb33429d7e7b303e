/*
 * Checks CVCShmHelper against real sections: who may make, open and remove a name, how far a view
 * reaches, and what happens without a wrapper. Most tests pair a maker with one or more helpers
 * opening the same name, and look into /dev/shm directly to see whether the name is still there.
 * Since names are shared by the whole machine, each test takes a fresh one from UniqueIpcName.
 * Cases that depend on forking or on closed descriptors run in a child process, which reports
 * through its exit status.
 */
#include "brunsel/VCShmHelper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvek/QelWinAPIWrapper.h"
#include "test_support/child_process.h"
#include "test_support/ipc_names.h"
#include "test_support/scratch.h"
#include "test_support/squatted_objects.h"

namespace {

using tolvane::test::Narrow;
using tolvane::test::UniqueIpcName;

std::shared_ptr<IQelWinAPIWrapper> RealApi() { return std::make_shared<CQelWinAPIWrapper>(); }

// Asks the file system and not a helper, because opening the section to look would itself take a
// share in the name and change what is being tested.
bool SectionExists(const std::wstring& name) {
  struct stat status;
  return stat(("/dev/shm/" + Narrow(name)).c_str(), &status) == 0;
}

TEST(ShmHelper, CreatedSectionIsOwnerOnlyZeroFilledAndRemovedByItsMaker) {
  const std::wstring name = UniqueIpcName("create");
  {
    // Both helpers live in this block, so that its end lets the section go before the last check
    // looks for the name.
    CVCShmHelper maker(RealApi());
    ASSERT_TRUE(maker.CreateSharedMemory(name, 100));
    EXPECT_FALSE(maker.IsNull());
    EXPECT_TRUE(maker.IsSharedMemoryAttached());
    EXPECT_EQ(maker.GetShmTotalByteSize(), 100u);
    struct stat status;
    ASSERT_EQ(stat(("/dev/shm/" + Narrow(name)).c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(maker.ReadSHMBuffer(0, 100, bytes));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(100, 0));

    CVCShmHelper second(RealApi());
    // Making is exclusive: a name in use is refused even with the same size, and the helper can
    // still open it afterwards.
    EXPECT_FALSE(second.CreateSharedMemory(name, 100)) << "made already";
    ASSERT_TRUE(second.OpenSharedMemory(name, 100));
    // 96 is the last offset where four bytes fit in 100. Reading the value through the other
    // helper shows that both views are of the same memory.
    EXPECT_TRUE(maker.WriteSHMULong(96, 0xA1B2C3D4u));
    std::uint32_t value = 0;
    EXPECT_TRUE(second.ReadSHMULong(96, value));
    EXPECT_EQ(value, 0xA1B2C3D4u);
    EXPECT_TRUE(second.DetachSharedMemory());
    EXPECT_TRUE(second.IsNull());
    EXPECT_TRUE(SectionExists(name)) << "its maker still holds it";
  }
  EXPECT_FALSE(SectionExists(name));
}

// The name lives while any helper has the section open, whichever made it: the maker's end
// leaves it to the helpers that opened it (a process that starts again opens it by name), and the
// last one to let it go removes it. A forked child's copies never remove it.
TEST(ShmHelper, TheNameLivesUntilTheLastHelperLetsItGo) {
  const std::wstring name = UniqueIpcName("lifetime");
  // Held by pointer so that each helper can be ended at a chosen moment.
  auto maker = std::make_unique<CVCShmHelper>(RealApi());
  auto user = std::make_unique<CVCShmHelper>(RealApi());
  ASSERT_TRUE(maker->CreateSharedMemory(name, 64));
  ASSERT_TRUE(user->OpenSharedMemory(name, 64));
  // The child inherits copies of both helpers and destroys them; neither may take the name away
  // from the parent, which still uses the section.
  EXPECT_EQ(tolvane::test::RunInChild([&] {
              maker.reset();
              user.reset();
              return 0;
            }),
            0);
  EXPECT_TRUE(SectionExists(name)) << "a forked child leaves it to its parent";

  // A mark in the section, so that the later open is known to reach the same memory and not a new
  // section of that name.
  ASSERT_TRUE(maker->WriteSHMString(0, "kept"));
  maker.reset();
  EXPECT_TRUE(SectionExists(name)) << "the opening helper still holds it";
  CVCShmHelper again(RealApi());
  ASSERT_TRUE(again.OpenSharedMemory(name, 64)) << "opened again by name";
  std::string kept;
  EXPECT_TRUE(again.ReadSHMString(0, 64, kept));
  EXPECT_EQ(kept, "kept");
  // From here `again` is the only holder, and the name hangs on it alone.
  user.reset();
  EXPECT_TRUE(SectionExists(name));
  EXPECT_TRUE(again.DetachSharedMemory());
  EXPECT_FALSE(SectionExists(name)) << "the last helper removes it";
  EXPECT_FALSE(again.OpenSharedMemory(name, 64));

  // Without a runtime directory for the lock files no share in a name can be taken: nothing is
  // made or opened.
  CVCShmHelper held(RealApi());
  // The section exists and is held, so the open below can fail only for want of a lock, not
  // because the name is absent.
  ASSERT_TRUE(held.CreateSharedMemory(name, 64));
  const tolvane::test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  // No ordinary file can be made in /proc, so the fallback directory is of no use either.
  const tolvane::test::ScopedEnv temp("TMPDIR", "/proc");
  EXPECT_FALSE(again.OpenSharedMemory(name, 64));
  EXPECT_FALSE(again.CreateSharedMemory(UniqueIpcName("nowhere"), 64));
}

TEST(ShmHelper, OpeningChecksTheSize) {
  const std::wstring name = UniqueIpcName("size");
  CVCShmHelper maker(RealApi());
  ASSERT_TRUE(maker.CreateSharedMemory(name, 4096));
  CVCShmHelper user(RealApi());
  EXPECT_FALSE(user.OpenSharedMemory(name, 4097)) << "beyond the section's end";
  EXPECT_TRUE(user.IsNull());
  EXPECT_FALSE(user.OpenSharedMemory(name, 0));
  // A view may be smaller than its section. The size is then the 1000 bytes asked for, and offset
  // 1000 is refused although the section goes on to 4096.
  ASSERT_TRUE(user.OpenSharedMemory(name, 1000));
  EXPECT_EQ(user.GetShmTotalByteSize(), 1000u);
  EXPECT_FALSE(user.WriteSHMByte(1000, 1)) << "beyond the view";

  // Opening again replaces the view from before. This way takes the size from the section but maps
  // nothing, so accesses fail until AttachSharedMemory is called.
  ASSERT_TRUE(user.OpenSharedMemoryWithoutSizeCheck(name));
  EXPECT_EQ(user.GetShmTotalByteSize(), 4096u);
  EXPECT_FALSE(user.IsSharedMemoryAttached());
  EXPECT_FALSE(user.WriteSHMByte(0, 1));
  ASSERT_TRUE(user.AttachSharedMemory());
  EXPECT_TRUE(user.WriteSHMByte(4095, 1));

  EXPECT_FALSE(user.OpenSharedMemory(UniqueIpcName("absent"), 16));
  EXPECT_FALSE(user.OpenAndAttachSharedMemoryWithoutSizeCheck(L"a/b"));
  // The failed opens also gave up the section the helper had held until then.
  EXPECT_TRUE(user.IsNull());
}

// Each typed access at the last offset where it fits, and one past it: the first succeeds, the
// second fails and leaves every byte of the section as it was.
TEST(ShmHelper, TypedAccessesAreBoundsChecked) {
  constexpr unsigned kBytes = 64;
  CVCShmHelper helper(RealApi());
  ASSERT_TRUE(helper.CreateSharedMemory(UniqueIpcName("bounds"), kBytes));
  // `size` is the number of bytes an access touches, from which the last fitting offset is worked
  // out: the string "abc" counts 4 with its NUL, the char array 5 without one.
  const struct {
    const char* what;
    unsigned size;
    std::function<bool(unsigned)> write;
    std::function<bool(unsigned)> read;
  } accesses[] = {
      {"long", 4, [&](unsigned at) { return helper.WriteSHMLong(at, -2); },
       [&](unsigned at) {
         std::int32_t v;
         return helper.ReadSHMLong(at, v) && v == -2;
       }},
      {"ulong", 4, [&](unsigned at) { return helper.WriteSHMULong(at, 7u); },
       [&](unsigned at) {
         std::uint32_t v;
         return helper.ReadSHMULong(at, v) && v == 7u;
       }},
      {"short", 2, [&](unsigned at) { return helper.WriteSHMShort(at, -3); },
       [&](unsigned at) {
         std::int16_t v;
         return helper.ReadSHMShort(at, v) && v == -3;
       }},
      {"byte", 1, [&](unsigned at) { return helper.WriteSHMByte(at, 0xEE); },
       [&](unsigned at) {
         std::uint8_t v;
         return helper.ReadSHMByte(at, v) && v == 0xEE;
       }},
      {"double", 8, [&](unsigned at) { return helper.WriteSHMDouble(at, 2.5); },
       [&](unsigned at) {
         double v;
         return helper.ReadSHMDouble(at, v) && v == 2.5;
       }},
      {"bool", 1, [&](unsigned at) { return helper.WriteSHMBool(at, true); },
       [&](unsigned at) {
         bool v = false;
         return helper.ReadSHMBool(at, v) && v;
       }},
      {"string", 4, [&](unsigned at) { return helper.WriteSHMString(at, "abc"); },
       [&](unsigned at) {
         std::string v;
         // The 16 is only an upper limit: at offset 60 it reaches past the section's 64 bytes, yet
         // the read succeeds because the NUL comes first, at 63.
         return helper.ReadSHMString(at, 16, v) && v == "abc";
       }},
      {"char array", 5, [&](unsigned at) { return helper.WriteSHMCharArray(at, "hello", 5); },
       [&](unsigned at) {
         char v[5];
         return helper.ReadSHMCharArray(at, v, 5) && std::memcmp(v, "hello", 5) == 0;
       }},
      {"raw", 3, [&](unsigned at) { return helper.WriteSHMRaw(at, "xyz", 3); },
       [&](unsigned at) {
         char v[3];
         return helper.ReadSHMRaw(at, v, 3) && std::memcmp(v, "xyz", 3) == 0;
       }},
      {"buffer", 6,
       [&](unsigned at) {
         return helper.WriteSHMBuffer(at, {1, 2, 3, 4, 5, 6});
       },
       [&](unsigned at) {
         std::vector<std::uint8_t> v;
         return helper.ReadSHMBuffer(at, 6, v) && v == std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6};
       }},
  };
  for (const auto& a : accesses) {
    SCOPED_TRACE(a.what);
    // Clears what the previous access left, so that a read can't succeed on old bytes.
    ASSERT_TRUE(helper.ResetSharedMemory());
    // For the double this is 64 - 8 = 56; at 57 its last byte would fall outside.
    const unsigned last = kBytes - a.size;
    EXPECT_TRUE(a.write(last));
    EXPECT_TRUE(a.read(last));
    std::vector<std::uint8_t> before, after;
    ASSERT_TRUE(helper.ReadSHMBuffer(0, kBytes, before));
    // The largest offset catches a check that adds in 32 bits: 0xFFFFFFFF + 4 wraps to 3, which
    // would seem to lie inside.
    for (unsigned past : {last + 1, kBytes, 0xFFFFFFFFu}) {
      EXPECT_FALSE(a.write(past)) << past;
      EXPECT_FALSE(a.read(past)) << past;
    }
    // Comparing the whole section shows that a refused write did not store even the part that
    // would have fitted.
    ASSERT_TRUE(helper.ReadSHMBuffer(0, kBytes, after));
    EXPECT_EQ(before, after);
  }

  // A text must end within the section and within the bytes the caller allows.
  std::string text;
  // The three letters fill offsets 61 to 63 and leave no room for a NUL, so the read must stop at
  // the section's end, whatever the 100 allows.
  ASSERT_TRUE(helper.WriteSHMCharArray(kBytes - 3, "abc", 3));
  EXPECT_FALSE(helper.ReadSHMString(kBytes - 3, 100, text));
  ASSERT_TRUE(helper.WriteSHMString(0, "abcdef"));
  // Six characters need seven bytes with the NUL, so a limit of 6 fails and 7 is just enough.
  EXPECT_FALSE(helper.ReadSHMString(0, 6, text));
  EXPECT_TRUE(helper.ReadSHMString(0, 7, text));
  EXPECT_EQ(text, "abcdef");
  EXPECT_FALSE(helper.WriteSHMString(kBytes - 3, "abc")) << "its NUL would not fit";
}

TEST(ShmHelper, PointersAndOffsetsStayInsideTheSection) {
  CVCShmHelper helper(RealApi());
  EXPECT_EQ(helper.GetPointerAtOffset(0), nullptr);
  ASSERT_TRUE(helper.CreateSharedMemory(UniqueIpcName("pointer"), 32));
  char* base = static_cast<char*>(helper.GetPointerAtOffset(0));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(helper.GetPointerAtOffset(31), base + 31);
  // Unlike a C++ end pointer, the address just past the last byte is not given out.
  EXPECT_EQ(helper.GetPointerAtOffset(32), nullptr);
  unsigned offset = 0;
  EXPECT_TRUE(helper.GetShmDataByteOffset(base + 31, offset));
  EXPECT_EQ(offset, 31u);
  EXPECT_FALSE(helper.GetShmDataByteOffset(base + 32, offset));
  // A pointer before the start must be refused, not turned into a huge unsigned offset.
  EXPECT_FALSE(helper.GetShmDataByteOffset(base - 1, offset));
}

TEST(ShmHelper, WithoutAWrapperNothingOpens) {
  const std::wstring name = UniqueIpcName("nowrapper");
  // With no wrapper there is nothing to make system calls through, so each call has to answer
  // false and not reach for it.
  CVCShmHelper helper(nullptr);
  EXPECT_FALSE(helper.CreateSharedMemory(name, 16));
  EXPECT_FALSE(helper.OpenAndAttachSharedMemoryWithoutSizeCheck(name));
  EXPECT_TRUE(helper.IsNull());
  EXPECT_FALSE(helper.ResetSharedMemory());
  EXPECT_FALSE(helper.DetachSharedMemory());
  std::int32_t value;
  EXPECT_FALSE(helper.ReadSHMLong(0, value));
}

// A section of the name that another user made, or that others may change, is not the
// controller's: no way of opening it takes it (its owner could shrink it under our view).
TEST(ShmHelper, ASectionThatIsNotOursIsRefused) {
  tolvane::test::RootOnlyCases rootOnly;
  for (const auto& squatter : tolvane::test::kSquatters) {
    // A case that can't run here is passed over; the macro at the end comes after the loop, so the
    // remaining cases are still checked.
    if (!rootOnly.Runs(squatter.what, squatter.needsRoot)) continue;
    SCOPED_TRACE(squatter.what);
    const std::wstring name = UniqueIpcName("squatted");
    ASSERT_TRUE(tolvane::test::SquatSharedMemory(name, squatter, 4096));
    {
      // One helper for each way of opening, so that no result depends on an earlier open. All
      // three must agree with what the case says is accepted.
      CVCShmHelper sized(RealApi()), unsized(RealApi()), attached(RealApi());
      EXPECT_EQ(sized.OpenSharedMemory(name, 4096), squatter.accepted);
      EXPECT_EQ(unsized.OpenSharedMemoryWithoutSizeCheck(name), squatter.accepted);
      EXPECT_EQ(attached.OpenAndAttachSharedMemoryWithoutSizeCheck(name), squatter.accepted);
      EXPECT_EQ(attached.IsNull(), !squatter.accepted);
      // Making fails in accepted cases too, because the name is already taken.
      EXPECT_FALSE(CVCShmHelper(RealApi()).CreateSharedMemory(name, 4096));
    }
    tolvane::test::RemoveSquattedSharedMemory(name);
  }
  TOLVANE_SKIP_IF_LEFT_OUT(rootOnly);
}

// A daemon starts with its standard descriptors closed. A section's descriptor must not become
// one of them: the next printf would write into the section, over what its view holds.
TEST(ShmHelper, ClosedStandardDescriptorsNeverReceiveASection) {
  const std::wstring name = UniqueIpcName("stdclosed");
  // Done in a child, so that the test program keeps its own standard descriptors. The results 1 to
  // 4 name the step that failed.
  EXPECT_EQ(tolvane::test::RunInChild([&] {
              // POSIX gives a new descriptor the lowest free number, so after this the next plain
              // open would get 0.
              for (int standard = 0; standard <= 2; ++standard) close(standard);
              CVCShmHelper maker(RealApi()), user(RealApi());
              if (!maker.CreateSharedMemory(name, 64)) return 1;
              if (!user.OpenSharedMemory(name, 64)) return 2;
              std::printf("into the section?\n");
              // Pushes the buffered text to descriptor 1 now, before the section is read back.
              std::fflush(stdout);
              std::vector<std::uint8_t> bytes;
              if (!user.ReadSHMBuffer(0, 64, bytes)) return 3;
              if (bytes != std::vector<std::uint8_t>(64, 0)) return 4;
              // fcntl gives -1 for a closed descriptor, so another answer means something was left
              // on that number: 11 stands for standard output.
              for (int standard = 0; standard <= 2; ++standard)
                if (fcntl(standard, F_GETFD) != -1) return 10 + standard;
              return 0;
            }),
            0);
  // These helpers were built in the child itself and are not inherited copies, so their end there
  // removes the name.
  EXPECT_FALSE(SectionExists(name));
}

}  // namespace
