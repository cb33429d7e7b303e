/*
 * Opens shared memory through CVCShmCreator by the section names of a configuration file, and
 * checks the outcome together with the trace lines written. A typical test makes the memory with
 * its own CVCShmHeader, describes it with ShmSection in a ConfigFile, and then lets a creator read
 * that file and open the object by name. The memory must stay held by its maker, or by some other
 * process, until the creator has opened it. FailingApi stands between the creator and the system
 * to fail one kind of call and count what stays open. The later tests do the same across processes
 * and with objects made by somebody else.
 */
#include "tolvane/vcshmcreator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "brunsel/VCShmHelper.h"
#include "halvek/QelSemaphoreObject.h"
#include "halvek/QelWinAPIWrapper.h"
#include "ncu_config_fixture.h"
#include "test_support/child_process.h"
#include "test_support/counting_shm_api.h"
#include "test_support/ipc_names.h"
#include "test_support/squatted_objects.h"

namespace {

using ::testing::ElementsAre;
using tolvane::test::ConfigFile;
using tolvane::test::CountingShmApi;
using tolvane::test::Narrow;
using tolvane::test::TraceCapture;
using tolvane::test::TraceLines;
using tolvane::test::UniqueIpcName;

// Expected first for each open, whether it then succeeds or fails, so the number of kCalled lines
// in an expectation equals the number of opens since the capture began.
const std::string kCalled = "INF tolvane vcshmcreator.cpp OpenShMFromConfig called";
std::string Err(const std::string& text) { return "ERR tolvane vcshmcreator.cpp " + text; }

// An empty size or type leaves the whole key out, which is how a test tells a missing key from the
// value 0. The text ends in a newline, so several sections can be joined with +.
std::string ShmSection(const std::string& section, const std::wstring& name,
                       const std::string& size, const std::string& type) {
  std::string text = "[" + section + "]\nSharedMemoryName=" + Narrow(name) + "\n";
  if (!size.empty()) text += "SharedMemorySize=" + size + "\n";
  if (!type.empty()) text += "SharedMemoryType=" + type + "\n";
  return text;
}

// A new wrapper on each call, so that the side that makes a section and the creator that opens it
// have only the system's object in common.
std::shared_ptr<IQelWinAPIWrapper> RealApi() { return std::make_shared<CQelWinAPIWrapper>(); }

// The real calls, counted, with one kind of call made to fail.
class FailingApi : public CountingShmApi {
 public:
  // kNone matches no call in Fails, so everything goes through and only the counting is left.
  enum Failing { kNone, kOpen, kOwner, kSize, kMap };
  explicit FailingApi(Failing failing) : failing_(failing) {}

  int UnlinkSharedMemory(const char*) override { return -1; }  // this creator never makes one

 private:
  // True only for the chosen kind of call. The calls before it still run for real: with kMap the
  // object is already open when the failure comes, and the creator has to close it again.
  bool Fails(Call call) override {
    return (failing_ == kOpen && call == Call::kOpen) ||
           (failing_ == kOwner && call == Call::kGetOwner) ||
           (failing_ == kSize && call == Call::kGetSize) ||
           (failing_ == kMap && call == Call::kMap);
  }
  Failing failing_;
};

TEST(ShmCreator, TypeZeroOpensKByteTimes1024BytesWithoutHeader) {
  const std::wstring name = UniqueIpcName("plain");
  CVCShmHeader section(std::make_shared<CVCShmHelper>(RealApi()));
  ASSERT_TRUE(section.CreateSharedMemoryWithoutHeader(name, 65536));
  // Both sections name the same object of 65536 bytes: 64 * 1024 is exactly 65536 and opens, 65 *
  // 1024 = 66560 is more than there is and fails.
  const ConfigFile config(ShmSection("ShmB", name, "64", "0") +
                          ShmSection("TooLarge", name, "65", "0"));
  CVCShmCreator creator(&config.reader(), RealApi());
  TraceCapture trace;
  ASSERT_TRUE(creator.OpenShMFromConfig(L"ShmB"));
  const std::shared_ptr<CVCShmHeader> access = creator.GetShmAccessObj();
  EXPECT_FALSE(access->HasHeader());
  EXPECT_EQ(access->GetSharedMemorySizeBytes(), 65536u);
  EXPECT_EQ(access->GetSharedMemoryName(), name);
  // Written by the maker after the creator has opened it, so reading it back through the other
  // view proves shared memory and not a copy. The 8 bytes are seven letters and the terminator.
  std::memcpy(section.GetPayloadPointer(), "written", 8);
  EXPECT_STREQ(static_cast<const char*>(access->GetPayloadPointer()), "written");

  // More than the section holds: the shared-memory name, not the section's, in the text.
  EXPECT_FALSE(creator.OpenShMFromConfig(L"TooLarge"));
  EXPECT_THAT(
      TraceLines(trace),
      ElementsAre(kCalled, kCalled, Err("open shared memory \"" + Narrow(name) + "\" failed !")));
}

TEST(ShmCreator, TypeOneOpensByNameAloneAndTypeTwoFailsQuietly) {
  const std::wstring name = UniqueIpcName("header"), absent = UniqueIpcName("absent");
  CVCShmHeader section(std::make_shared<CVCShmHelper>(RealApi()));
  ASSERT_TRUE(section.CreateSharedMemoryWithHeader(name, 100));
  // The size is read, and must be there, but does not count: 1 KByte is larger than the section.
  const ConfigFile config(ShmSection("ShmA", name, "1", "1") + ShmSection("Two", name, "1", "2") +
                          ShmSection("NoSize", name, "", "1") +
                          ShmSection("Absent", absent, "1", "1"));
  CVCShmCreator creator(&config.reader(), RealApi());
  TraceCapture trace;
  ASSERT_TRUE(creator.OpenShMFromConfig(L"ShmA"));
  EXPECT_TRUE(creator.GetShmAccessObj()->HasHeader());
  // The size comes from the object itself, the 100 bytes of payload plus the header, and not from
  // the 1 KByte in the configuration.
  EXPECT_EQ(creator.GetShmAccessObj()->GetSharedMemorySizeBytes(), 100 + sizeof(NCUshmHeadDefType));
  EXPECT_THAT(TraceLines(trace), ElementsAre(kCalled));

  // Drops the lines so far, so that the next expectation lists only the opens that follow.
  trace.Restart();
  EXPECT_FALSE(creator.OpenShMFromConfig(L"Two"));
  // An unknown type gives false without any error line; a caller learns of it from the return
  // value alone.
  EXPECT_THAT(TraceLines(trace), ElementsAre(kCalled));

  trace.Restart();
  EXPECT_FALSE(creator.OpenShMFromConfig(L"NoSize"));
  EXPECT_FALSE(creator.OpenShMFromConfig(L"Absent"));
  // The two failures come from different steps: NoSize stops while the configuration is read and
  // is reported by its section name, Absent gets as far as the open and is reported by its
  // shared-memory name.
  EXPECT_THAT(TraceLines(trace),
              ElementsAre(kCalled, Err("could not get section \"NoSize\" !"), kCalled,
                          Err("open shared memory \"" + Narrow(absent) + "\" failed !")));
}

TEST(ShmCreator, NullReaderFailsWithTheTwoTracePoints) {
  CVCShmCreator creator(nullptr, RealApi());
  TraceCapture trace;
  EXPECT_FALSE(creator.OpenShMFromConfig(L"ShmA"));
  // A missing reader is reported just like a section that can't be read; no open is tried.
  EXPECT_THAT(TraceLines(trace), ElementsAre(kCalled, Err("could not get section \"ShmA\" !")));
}

TEST(ShmCreator, SizesThatDoNotFitIn32BitsOfBytesAreRefused) {
  const std::wstring name = UniqueIpcName("huge");
  // The limit from both sides: 4194304 * 1024 is 4294967296, one more than 32 bits hold, and would
  // wrap to 0; 4194303 * 1024 is 4294966272 and still fits.
  const ConfigFile config(ShmSection("Huge", name, "4194304", "0") +
                          ShmSection("Largest", name, "4194303", "0"));
  CVCShmCreator creator(&config.reader(), RealApi());
  TraceCapture trace;
  EXPECT_FALSE(creator.OpenShMFromConfig(L"Huge"));
  EXPECT_FALSE(creator.OpenShMFromConfig(L"Largest")) << "fits, but there is no such section";
  // Both opens return false, so only the texts show that the first was refused for its size and
  // the second went on to look for the object.
  EXPECT_THAT(TraceLines(trace),
              ElementsAre(kCalled,
                          Err("shared memory \"" + Narrow(name) +
                              "\": 4194304 KByte don't fit in 32 bits of bytes !"),
                          kCalled, Err("open shared memory \"" + Narrow(name) + "\" failed !")));
}

TEST(ShmCreator, AccessObjectIsOneObjectHandedOutAlsoAfterAFailure) {
  const ConfigFile config(ShmSection("Absent", UniqueIpcName("absent"), "1", "0"));
  CVCShmCreator creator(&config.reader(), RealApi());
  const std::shared_ptr<CVCShmHeader> before = creator.GetShmAccessObj();
  ASSERT_NE(before, nullptr);
  // The object exists before any open but is not valid yet, so a pointer that is not null says
  // nothing about whether memory is open.
  EXPECT_FALSE(before->IsValid());
  EXPECT_EQ(creator.GetShmAccessObj(), before);
  const auto result = creator.GetShmAccessObjFromConfig(L"Absent");
  EXPECT_FALSE(result.IsSuccess());
  // A failed result still carries the shared object. Callers have to ask IsSuccess, since the
  // value is not null in either case.
  EXPECT_EQ(result.GetValue(), before);
  // Copying a creator does not copy the access object: both hand out the same one, so what one
  // opens the other sees.
  CVCShmCreator copy(creator);
  EXPECT_EQ(copy.GetShmAccessObj(), before);
}

// Each call the open makes, failing, makes the open fail, and leaves nothing open or mapped.
TEST(ShmCreator, AFailingSystemCallFailsTheOpenCleanly) {
  const std::wstring plain = UniqueIpcName("plain"), header = UniqueIpcName("header");
  CVCShmHeader plainSection(std::make_shared<CVCShmHelper>(RealApi()));
  CVCShmHeader headerSection(std::make_shared<CVCShmHelper>(RealApi()));
  ASSERT_TRUE(plainSection.CreateSharedMemoryWithoutHeader(plain, 1024));
  ASSERT_TRUE(headerSection.CreateSharedMemoryWithHeader(header, 1024));
  const ConfigFile config(ShmSection("Plain", plain, "1", "0") +
                          ShmSection("Header", header, "1", "1"));
  const struct {
    const char* what;
    FailingApi::Failing call;
  } calls[] = {{"open", FailingApi::kOpen},
               {"owner", FailingApi::kOwner},
               {"size", FailingApi::kSize},
               {"map", FailingApi::kMap}};
  for (const auto& c : calls) {
    for (const wchar_t* section : {L"Plain", L"Header"}) {
      SCOPED_TRACE(std::string(c.what) + " " + Narrow(section));
      // A new api for each pass starts its counters at zero, and the test keeps its own pointer to
      // read them.
      const auto api = std::make_shared<FailingApi>(c.call);
      CVCShmCreator creator(&config.reader(), api);
      TraceCapture trace;
      EXPECT_FALSE(creator.OpenShMFromConfig(section));
      EXPECT_FALSE(creator.GetShmAccessObj()->IsValid());
      // Holds also for the calls after a successful open: when owner, size or map fails, the
      // handle that was already open must have been closed.
      EXPECT_EQ(api->open, 0);
      EXPECT_EQ(api->mapped, 0);
      // The wstring makes this a comparison of the text; two wchar_t pointers would be compared by
      // address.
      const std::wstring& name = section == std::wstring(L"Plain") ? plain : header;
      EXPECT_THAT(TraceLines(trace), ElementsAre(kCalled, Err("open shared memory \"" +
                                                              Narrow(name) + "\" failed !")));
    }
  }
  // The counter-check: with nothing failing, the same configuration opens and the counters do
  // move, so the zeros above mean something.
  const auto api = std::make_shared<FailingApi>(FailingApi::kNone);
  {
    // The inner scope ends the creator, and with it the access object, before the counters are
    // read again; nothing else closes the memory.
    CVCShmCreator creator(&config.reader(), api);
    EXPECT_TRUE(creator.OpenShMFromConfig(L"Header"));
    EXPECT_EQ(api->open, 1);
    EXPECT_EQ(api->mapped, 1);
  }
  EXPECT_EQ(api->open, 0);
  EXPECT_EQ(api->mapped, 0);
}

// One process makes a section with header; another opens it from the configuration file; what
// each writes, the other reads.
TEST(ShmCreator, ASectionMadeByOneProcessIsOpenedFromTheConfigurationByAnother) {
  const std::wstring name = UniqueIpcName("axis");
  const ConfigFile config(ShmSection("ShmA", name, "64", "1"));
  CVCShmHeader section(std::make_shared<CVCShmHelper>(RealApi()));
  ASSERT_TRUE(section.CreateSharedMemoryWithHeader(name, 64 * 1024));
  // 16 bytes are the 15 characters and the terminator, which the child's strcmp needs.
  ASSERT_TRUE(section.SetPayloadMem("from the parent", 16));

  // The child reports by its exit status, because a gtest failure recorded there would not reach
  // this process: 1 for the open, 2 for the text, 3 for the write.
  const int status = tolvane::test::RunInChild([&] {
    const CVCNcuConfigReader reader(config.path());
    CVCShmCreator creator(&reader, std::make_shared<CQelWinAPIWrapper>());
    const auto access = creator.GetShmAccessObjFromConfig(L"ShmA");
    if (!access.IsSuccess() || !access.GetValue()->IsShmPayloadValid()) return 1;
    const char* payload = static_cast<const char*>(access.GetValue()->GetPayloadPointer());
    if (std::strcmp(payload, "from the parent") != 0) return 2;
    return access.GetValue()->SetPayloadMem("from the child", 15) ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(static_cast<const char*>(section.GetPayloadPointer()), "from the child");
}

// A controller process that starts again opens the section from the configuration while another
// process still holds it, also when the process that made it has ended; the last holder removes
// it.
TEST(ShmCreator, ASectionLivesWhileAnyProcessHoldsIt) {
  const std::wstring name = UniqueIpcName("restart");
  const ConfigFile config(ShmSection("ShmA", name, "1", "1"));
  // Both semaphores start with nothing to take, so each Lock waits for the Unlock of the other
  // process: `made` says the section is ready, `ended` lets the maker go.
  CQelSemaphoreObject made(1, 0, UniqueIpcName("made"));
  CQelSemaphoreObject ended(1, 0, UniqueIpcName("ended"));
  const pid_t maker = tolvane::test::StartChild([&] {
    CVCShmHeader section(std::make_shared<CVCShmHelper>(RealApi()));
    if (!section.CreateSharedMemoryWithHeader(name, 1024) || !section.SetPayloadMem("made", 5))
      return 1;
    made.Unlock();
    // The maker keeps its section until told to end. If it left earlier, it would be the last
    // holder and the memory would be gone before the holder opens it.
    return ended.Lock(5000) ? 0 : 2;
  });
  ASSERT_TRUE(made.Lock(5000)) << "the maker made it";
  auto holder = std::make_unique<CVCShmCreator>(&config.reader(), RealApi());
  EXPECT_TRUE(holder->OpenShMFromConfig(L"ShmA"));
  // Only now, with the holder's open done, may the maker end; the wait below makes sure it is gone
  // before the restart is tried.
  ended.Unlock();
  ASSERT_EQ(tolvane::test::WaitChild(maker), 0);

  // This process opens the section and ends while the holder still has it, so its end must not
  // remove it either.
  EXPECT_EQ(tolvane::test::RunInChild([&] {
              const CVCNcuConfigReader reader(config.path());
              CVCShmCreator restarted(&reader, RealApi());
              const auto access = restarted.GetShmAccessObjFromConfig(L"ShmA");
              return access.IsSuccess() && std::strcmp(static_cast<const char*>(
                                                           access.GetValue()->GetPayloadPointer()),
                                                       "made") == 0
                         ? 0
                         : 1;
            }),
            0)
      << "a process that starts again opens it, with what was written";
  holder.reset();
  EXPECT_FALSE(CVCShmHelper(RealApi()).OpenSharedMemoryWithoutSizeCheck(name))
      << "the last holder removed it";
}

// A section that another user made beforehand, or that others may change, is not opened as the
// controller's (its owner could truncate it under the controller's view): the open fails with its
// trace point, for either type.
TEST(ShmCreator, ASectionThatIsNotOursIsNotOpened) {
  tolvane::test::RootOnlyCases rootOnly;
  for (const auto& squatter : tolvane::test::kSquatters) {
    // Leaves out the objects the library accepts, and those that need root when the test can't
    // make them.
    if (squatter.accepted || !rootOnly.Runs(squatter.what, squatter.needsRoot)) continue;
    SCOPED_TRACE(squatter.what);
    const std::wstring name = UniqueIpcName("squatted");
    ASSERT_TRUE(tolvane::test::SquatSharedMemory(name, squatter, 64 * 1024));
    // Both sections ask for the 64 KByte that are really there, so the size can't be what makes
    // the open fail.
    const ConfigFile config(ShmSection("Plain", name, "64", "0") +
                            ShmSection("Header", name, "64", "1"));
    {
      CVCShmCreator creator(&config.reader(), RealApi());
      TraceCapture trace;
      EXPECT_FALSE(creator.OpenShMFromConfig(L"Plain"));
      EXPECT_FALSE(creator.GetShmAccessObjFromConfig(L"Header").IsSuccess());
      EXPECT_FALSE(creator.GetShmAccessObj()->IsValid());
      const std::string failed = Err("open shared memory \"" + Narrow(name) + "\" failed !");
      EXPECT_THAT(TraceLines(trace), ElementsAre(kCalled, failed, kCalled, failed));
    }
    tolvane::test::RemoveSquattedSharedMemory(name);
  }
  // Comes after the loop, so that every case that can run here has been checked before the
  // left-out ones are reported.
  TOLVANE_SKIP_IF_LEFT_OUT(rootOnly);
}

}  // namespace
