/*
 * Checks how CVCSemaphoreCreator turns a section of the configuration into a named semaphore and
 * keeps it as its lock object. The sections come from real files, or from MockReader where the
 * order of the reads matters. Named semaphores are visible to other processes, so the tests take
 * their names from UniqueIpcName to keep apart. The later tests start child processes and use
 * further semaphores as signals between them, to show sharing and lifetime. Success of a call and
 * validity of the lock object are checked separately, because they can differ.
 */
#include "tolvane/vcsemaphorecreator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "halvek/QelSemaphoreObject.h"
#include "ncu_config_fixture.h"
#include "test_support/child_process.h"
#include "test_support/ipc_names.h"
#include "test_support/squatted_objects.h"

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::ElementsAre;
using ::testing::InSequence;
using ::testing::IsEmpty;
using ::testing::Return;
using ::testing::SetArgReferee;
using tolvane::test::ConfigFile;
using tolvane::test::Narrow;
using tolvane::test::TraceCapture;
using tolvane::test::TraceLines;
using tolvane::test::UniqueIpcName;

std::string Err(const std::string& text) { return "ERR tolvane vcsemaphorecreator.cpp " + text; }

// An empty count leaves its key out, which makes a section whose read fails at that key. The text
// ends with a line break, so several sections can be joined into one file.
std::string SemaphoreSection(const std::string& section, const std::wstring& name,
                             const std::string& clients, const std::string& initial) {
  std::string text = "[" + section + "]\nSemaphoreName=" + Narrow(name) + "\n";
  if (!clients.empty()) text += "SemaphoreClientCount=" + clients + "\n";
  if (!initial.empty()) text += "SemaphoreInitCount=" + initial + "\n";
  return text;
}

class MockReader : public IVCNcuConfigReader {
 public:
  // The map type stands in a second pair of parentheses, because the comma between its template
  // arguments would otherwise split the macro's argument.
  MOCK_METHOD(bool, GetSHMSections, ((std::map<unsigned int, std::wstring>&)), (const, override));
  MOCK_METHOD(bool, GetSemaphoreSections, ((std::map<unsigned int, std::wstring>&)),
              (const, override));
  MOCK_METHOD(bool, GetSHMName, (const std::wstring&, std::wstring&), (const, override));
  MOCK_METHOD(bool, GetSHMSizeKByte, (const std::wstring&, unsigned int&), (const, override));
  MOCK_METHOD(bool, GetSHMType, (const std::wstring&, unsigned int&), (const, override));
  MOCK_METHOD(bool, GetSemaphoreName, (const std::wstring&, std::wstring&), (const, override));
  MOCK_METHOD(bool, GetSemaphoreClientCount, (const std::wstring&, unsigned int&),
              (const, override));
  MOCK_METHOD(bool, GetSemaphoreInitCount, (const std::wstring&, unsigned int&), (const, override));
};

TEST(SemaphoreCreator, NullReaderFailsEveryCall) {
  CVCSemaphoreCreator creator(nullptr);
  TraceCapture trace;
  EXPECT_FALSE(creator.CreateSemaphoreFromConfig(L"SemA"));
  EXPECT_FALSE(creator.OpenSemaphoreFromConfig(L"SemA"));
  EXPECT_FALSE(creator.OpenSemaphoreFromConfig(L"SemA", 0));
  const auto result = creator.GetLockObjectFromConfig(L"SemA");
  EXPECT_FALSE(result.IsSuccess());
  EXPECT_EQ(result.GetValue(), nullptr);
  EXPECT_EQ(creator.GetLockObject(), nullptr);
  const std::string null = Err("ConfigReader: null pointer reference!");
  // One line for each of the four calls that name a section; GetLockObject only hands out what is
  // held and traces nothing.
  EXPECT_THAT(TraceLines(trace), ElementsAre(null, null, null, null));
}

TEST(SemaphoreCreator, ReadsTheThreeKeysInOrderAndStopsAtTheFirstFailure) {
  MockReader reader;
  {
    // The sequence covers the expectations made in this block: the name has to be read before the
    // client count.
    InSequence order;
    EXPECT_CALL(reader, GetSemaphoreName(std::wstring(L"SemA"), _))
        .WillOnce(DoAll(SetArgReferee<1>(UniqueIpcName("order")), Return(true)));
    EXPECT_CALL(reader, GetSemaphoreClientCount(std::wstring(L"SemA"), _)).WillOnce(Return(false));
  }
  // The client count has failed by then, so a read of the third key would be an error. No lock
  // object is made from the partial values either.
  EXPECT_CALL(reader, GetSemaphoreInitCount(_, _)).Times(0);
  CVCSemaphoreCreator creator(&reader);
  TraceCapture trace;
  EXPECT_FALSE(creator.OpenSemaphoreFromConfig(L"SemA"));
  EXPECT_EQ(creator.GetLockObject(), nullptr);
  EXPECT_THAT(TraceLines(trace), ElementsAre(Err("could not get section \"SemA\" !")));
}

TEST(SemaphoreCreator, AFailedReadKeepsTheLockObjectHeldBefore) {
  const std::wstring name = UniqueIpcName("keep");
  const ConfigFile config(SemaphoreSection("SemA", name, "1", "1") +
                          SemaphoreSection("NoInit", name, "1", ""));
  CVCSemaphoreCreator creator(&config.reader());
  ASSERT_TRUE(creator.CreateSemaphoreFromConfig(L"SemA"));
  const auto held = creator.GetLockObject();
  TraceCapture trace;
  EXPECT_FALSE(creator.CreateSemaphoreFromConfig(L"NoInit"));
  EXPECT_FALSE(creator.OpenSemaphoreFromConfig(L"NoInit"));
  const auto result = creator.GetLockObjectFromConfig(L"NoInit");
  EXPECT_FALSE(result.IsSuccess());
  // The failed result still carries the older object. A caller has to ask IsSuccess, as a pointer
  // that is not null does not mean that this section was opened.
  EXPECT_EQ(result.GetValue(), held);
  EXPECT_EQ(creator.GetLockObject(), held);
  const std::string failed = Err("could not get section \"NoInit\" !");
  EXPECT_THAT(TraceLines(trace), ElementsAre(failed, failed, failed));
}

TEST(SemaphoreCreator, OpeningASemaphoreThatDoesNotExist) {
  const std::wstring name = UniqueIpcName("absent");
  const ConfigFile config(SemaphoreSection("SemA", name, "4", "4"));
  CVCSemaphoreCreator creator(&config.reader());
  TraceCapture trace;
  EXPECT_FALSE(creator.OpenSemaphoreFromConfig(L"SemA"));
  // Unlike a failed read of the configuration, a failed open leaves a new lock object behind that
  // is not valid. Checking the pointer for null is therefore not enough.
  ASSERT_NE(creator.GetLockObject(), nullptr);
  EXPECT_FALSE(creator.GetLockObject()->IsValid());
  const auto result = creator.GetLockObjectFromConfig(L"SemA");
  EXPECT_FALSE(result.IsSuccess());
  ASSERT_NE(result.GetValue(), nullptr);
  EXPECT_FALSE(result.GetValue()->IsValid());
  const std::string failed = Err("could not open semaphore \"" + Narrow(name) + "\" !");
  EXPECT_THAT(TraceLines(trace), ElementsAre(failed, failed));
}

// A true result means that the section was read and an object made, not that the semaphore is
// usable. The count 2147483648 is one more than a signed 32-bit integer holds, and "a/b" has a
// slash inside the name. Both give an invalid object without a trace line, so callers have to ask
// IsValid.
TEST(SemaphoreCreator, CreateSucceedsOnceTheObjectIsMadeEvenIfItIsInvalid) {
  const ConfigFile config(SemaphoreSection("Huge", UniqueIpcName("huge"), "2147483648", "1") +
                          SemaphoreSection("Bad", L"a/b", "1", "1"));
  CVCSemaphoreCreator creator(&config.reader());
  TraceCapture trace;
  for (const wchar_t* section : {L"Huge", L"Bad"}) {
    EXPECT_TRUE(creator.CreateSemaphoreFromConfig(section));
    ASSERT_NE(creator.GetLockObject(), nullptr);
    EXPECT_FALSE(creator.GetLockObject()->IsValid());
  }
  EXPECT_THAT(trace.Records(), IsEmpty());
}

TEST(SemaphoreCreator, CopiesShareTheLockObjectUntilOneMakesAnother) {
  const std::wstring first = UniqueIpcName("first"), second = UniqueIpcName("second");
  const ConfigFile config(SemaphoreSection("A", first, "1", "1") +
                          SemaphoreSection("B", second, "1", "1"));
  CVCSemaphoreCreator creator(&config.reader());
  ASSERT_TRUE(creator.CreateSemaphoreFromConfig(L"A"));
  const std::shared_ptr<IQelLockObject> kept = creator.GetLockObject();
  CVCSemaphoreCreator copy(creator);
  EXPECT_EQ(copy.GetLockObject(), kept);
  // Replaces the pointer in this creator only; the copy and kept go on sharing the first object.
  ASSERT_TRUE(creator.CreateSemaphoreFromConfig(L"B"));
  EXPECT_NE(creator.GetLockObject(), kept);
  EXPECT_EQ(copy.GetLockObject(), kept);
  EXPECT_TRUE(kept->IsValid()) << "the share handed out keeps the first object";
  copy = creator;
  EXPECT_EQ(copy.GetLockObject(), creator.GetLockObject());
  // Both creators have moved on to B, so kept alone holds the first object, and its one free place
  // can still be taken.
  EXPECT_TRUE(kept->Lock(0));
}

// One process creates the semaphore from the configuration; a second process opens it from the
// same file and holds it, while the first can't take it; once released, the first takes it.
TEST(SemaphoreCreator, ASemaphoreCreatedByOneProcessIsLockedByAnother) {
  const std::wstring name = UniqueIpcName("shared");
  const ConfigFile config(SemaphoreSection("SemA", name, "1", "1"));
  CVCSemaphoreCreator creator(&config.reader());
  ASSERT_TRUE(creator.CreateSemaphoreFromConfig(L"SemA"));
  const std::shared_ptr<IQelLockObject> lock = creator.GetLockObject();
  ASSERT_TRUE(lock->IsValid());
  // Both start at 0 and serve as signals: a Lock on one waits until the other process calls
  // Unlock. They are made before the child starts, so that both sides have them.
  CQelSemaphoreObject held(1, 0, UniqueIpcName("held"));
  CQelSemaphoreObject release(1, 0, UniqueIpcName("release"));

  // The exit code tells which step failed, from 1 for the open to 4 for the last unlock. The
  // limits on the waits keep a failure on one side from hanging the other.
  const pid_t child = tolvane::test::StartChild([&] {
    const CVCNcuConfigReader reader(config.path());
    CVCSemaphoreCreator opener(&reader);
    if (!opener.OpenSemaphoreFromConfig(L"SemA")) return 1;
    if (!opener.GetLockObject()->Lock(5000)) return 2;
    held.Unlock();
    if (!release.Lock(5000)) return 3;
    return opener.GetLockObject()->Unlock() ? 0 : 4;
  });
  ASSERT_TRUE(held.Lock(5000)) << "the child took the semaphore";
  // The child holds the only place until release is signalled, so both an attempt without waiting
  // and one with a short wait have to fail.
  EXPECT_FALSE(lock->Lock(0));
  EXPECT_FALSE(lock->Lock(20));
  release.Unlock();
  EXPECT_EQ(tolvane::test::WaitChild(child), 0);
  // The child unlocks before it ends and has been waited for, so the place is free and no waiting
  // time is needed.
  EXPECT_TRUE(lock->Lock(0));
  EXPECT_TRUE(lock->Unlock());
}

// A controller process that starts again opens the semaphore by name while another process
// still holds it, also when the process that created it has ended; the last holder removes it.
TEST(SemaphoreCreator, ASemaphoreLivesWhileAnyProcessHoldsIt) {
  const std::wstring name = UniqueIpcName("restart");
  const ConfigFile config(SemaphoreSection("SemA", name, "1", "1"));
  CQelSemaphoreObject made(1, 0, UniqueIpcName("made"));
  CQelSemaphoreObject ended(1, 0, UniqueIpcName("ended"));
  const pid_t maker = tolvane::test::StartChild([&] {
    const CVCNcuConfigReader reader(config.path());
    CVCSemaphoreCreator creator(&reader);
    if (!creator.CreateSemaphoreFromConfig(L"SemA") || !creator.GetLockObject()->IsValid())
      return 1;
    made.Unlock();
    return ended.Lock(5000) ? 0 : 2;
  });
  ASSERT_TRUE(made.Lock(5000)) << "the maker made it";
  // Held by pointer so that the test can choose the moment at which this process gives up the
  // semaphore.
  auto holder = std::make_unique<CVCSemaphoreCreator>(&config.reader());
  EXPECT_TRUE(holder->OpenSemaphoreFromConfig(L"SemA"));
  // The maker may end only now that the holder has opened the semaphore. Were it to end earlier,
  // there would be a moment without a holder and the semaphore would be gone.
  ended.Unlock();
  ASSERT_EQ(tolvane::test::WaitChild(maker), 0);

  // The maker has ended, so only the holder in this process keeps the semaphore alive for the new
  // process to find by name.
  EXPECT_EQ(tolvane::test::RunInChild([&] {
              const CVCNcuConfigReader reader(config.path());
              CVCSemaphoreCreator restarted(&reader);
              return restarted.OpenSemaphoreFromConfig(L"SemA") ? 0 : 1;
            }),
            0)
      << "a process that starts again opens it";
  holder.reset();
  // This form of the constructor takes no counts and opens an existing semaphore, so an invalid
  // object shows that the name is gone.
  EXPECT_FALSE(CQelSemaphoreObject(name, QEL_INFINITE).IsValid()) << "the last holder removed it";
}

// A semaphore that another user made beforehand, or that others may change, is not opened as the
// controller's: the open fails with its trace point, and creating does not keep it.
TEST(SemaphoreCreator, ASemaphoreThatIsNotOursIsNotOpened) {
  tolvane::test::RootOnlyCases rootOnly;
  for (const auto& squatter : tolvane::test::kSquatters) {
    // Leaves out the cases marked as accepted, which do not belong to this test, and those that
    // rootOnly does not let run.
    if (squatter.accepted || !rootOnly.Runs(squatter.what, squatter.needsRoot)) continue;
    SCOPED_TRACE(squatter.what);
    const std::wstring name = UniqueIpcName("squatted");
    ASSERT_TRUE(tolvane::test::SquatSemaphore(name, squatter));
    const ConfigFile config(SemaphoreSection("SemA", name, "1", "1"));
    CVCSemaphoreCreator creator(&config.reader());
    TraceCapture trace;
    EXPECT_FALSE(creator.OpenSemaphoreFromConfig(L"SemA"));
    EXPECT_FALSE(creator.GetLockObjectFromConfig(L"SemA").IsSuccess());
    const std::string failed = Err("could not open semaphore \"" + Narrow(name) + "\" !");
    EXPECT_THAT(TraceLines(trace), ElementsAre(failed, failed));
    // Creating reports success here too, since an object is made; only IsValid shows that the
    // foreign semaphore was not taken over.
    ASSERT_TRUE(creator.CreateSemaphoreFromConfig(L"SemA"));
    EXPECT_FALSE(creator.GetLockObject()->IsValid());
    // Lets go of the lock object before the foreign semaphore is removed.
    creator = CVCSemaphoreCreator(nullptr);
    tolvane::test::RemoveSquattedSemaphore(name);
  }
  // Stands after the loop, so the cases that can run have been checked before the test may be
  // marked as skipped.
  TOLVANE_SKIP_IF_LEFT_OUT(rootOnly);
}

}  // namespace
