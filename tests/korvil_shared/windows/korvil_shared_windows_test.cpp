// The shared trace buffer on Windows: a named file mapping that processes join and write into,
// named mutexes as its trace locks, process slots given back, and the objects that are refused.
#include "korvil_attach/korvil_shared.h"

#include <gtest/gtest.h>
#include <windows.h>
// clang-format off: after windows.h
#include <sddl.h>
// clang-format on

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/text_encoding.h"
#include "korvil/korvil_instance.h"
#include "korvil/korvil_lock.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_buffers.h"
#include "korvil_attach/korvil_follow.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_levels.h"
#include "korvil_attach/korvil_reader.h"
#include "test_support/own_process.h"
#include "windows/korvil_owner.h"

KORVIL_MODULE("windows_test");

namespace {

namespace layout = korvil_attach::layout;

// A buffer name no other run and no other call uses.
std::string UniqueName(const char* what) {
  static int next = 0;
  return "tlvw-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++next) + "-" +
         what;
}

std::wstring Wide(const std::string& text) { return kernel::Utf8ToWide(text); }

// The probe as a child process: its standard input and output through pipes.
class Probe {
 public:
  explicit Probe(const std::string& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outWrite = nullptr, inRead = nullptr;
    if (!::CreatePipe(&output_, &outWrite, &inherit, 0) ||
        !::CreatePipe(&inRead, &input_, &inherit, 0))
      return;
    ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program = self;
    program.resize(program.rfind(L'\\') + 1);
    program += L"korvil_shared_windows_probe.exe";
    std::wstring command = L"\"" + program + L"\" " + Wide(arguments);
    started_ = ::CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process_) != 0;
    ::CloseHandle(outWrite);
    ::CloseHandle(inRead);
  }
  ~Probe() {
    CloseInput();
    if (process_.hProcess != nullptr) {
      if (::WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0)
        ::TerminateProcess(process_.hProcess, 9);
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
    }
    if (output_ != nullptr) ::CloseHandle(output_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool started() const { return started_; }
  DWORD pid() const { return process_.dwProcessId; }
  // Its next line, without the line end; empty at its end.
  std::string Line() {
    std::string line;
    char c;
    DWORD got = 0;
    while (::ReadFile(output_, &c, 1, &got, nullptr) && got == 1 && c != '\n')
      if (c != '\r') line += c;
    return line;
  }
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    DWORD put = 0;
    ::WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  }
  void CloseInput() {
    if (input_ != nullptr) ::CloseHandle(input_);
    input_ = nullptr;
  }
  // Its exit status once it has ended; 259 when it has not within a minute.
  DWORD End() {
    CloseInput();
    DWORD code = STILL_ACTIVE;
    if (::WaitForSingleObject(process_.hProcess, 60000) == WAIT_OBJECT_0)
      ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }
  void Kill() {
    ::TerminateProcess(process_.hProcess, 9);
    ::WaitForSingleObject(process_.hProcess, 10000);
  }

 private:
  bool started_ = false;
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  PROCESS_INFORMATION process_{};
};

korvil_attach::Options SharedOptions(const std::string& name) {
  korvil_attach::Options options;
  options.bufferName = name;
  options.ringBytes = std::size_t{1} << 20;
  return options;
}

// "process: text" of every entry of the buffer `name` whose text starts with `prefix`, as the
// viewer reads them.
std::vector<std::string> Lines(const std::string& name, const std::string& prefix) {
  korvil_attach::Mapping mapping;
  std::string error;
  std::vector<std::string> lines;
  EXPECT_TRUE(korvil_attach::OpenExisting(name, mapping, error)) << error;
  if (mapping.base == nullptr) return lines;
  korvil_attach::TraceImage image;
  EXPECT_TRUE(image.OpenLive(mapping.base, mapping.offsets, mapping.geometry, error)) << error;
  for (const korvil_attach::ImageEntry& entry : image.Entries(layout::MonotonicNs()))
    if (entry.text.rfind(prefix, 0) == 0) lines.push_back(entry.process + ": " + entry.text);
  korvil_attach::Unmap(mapping);
  return lines;
}

std::uint64_t ProcessMask() {
  return layout::LoadMask(
      static_cast<const layout::SystemHeader*>(korvil_instance.systemHeader)->processMask);
}

// Waits up to 30 s (the trace thread looks every 100 ms, when a busy machine lets it) for the
// mask of this process's buffer to lose `bit`.
bool BitCleared(unsigned bit) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((ProcessMask() >> bit & 1u) != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    ::Sleep(20);
  }
  return true;
}

bool MutexExists(const std::wstring& name) {
  HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex != nullptr) ::CloseHandle(mutex);
  return mutex != nullptr;
}

TEST(KorvilSharedWindows, TwoProcessesJoinOneBufferAndBothWriteWithNamedMutexesAsTraceLocks) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  const std::string name = UniqueName("two");
  ASSERT_TRUE(korvil_attach::Attach(SharedOptions(name))) << korvil_attach::LastError();
  EXPECT_TRUE(korvil_attach::Shared().created);
  EXPECT_EQ(korvil_attach::Shared().slot, 1u);
  // Mutex mode: the trace locks are the buffer's named mutexes.
  EXPECT_EQ(korvil_instance.useMutexes, 1u);
  for (unsigned i = 0; i < KORVIL_LOCK_COUNT; ++i)
    EXPECT_TRUE(MutexExists(Wide(name) + L"/lock" + std::to_wstring(i))) << i;
  EXPECT_FALSE(MutexExists(Wide(name) + L"/making")) << "the creator's lock went with the making";

  Probe probe("write " + name + " 3");
  ASSERT_TRUE(probe.started());
  EXPECT_EQ(probe.Line(), "slot 2");
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  KORVIL_TRACE(KORVIL_LEVEL_INF, "write from the test %u", 7u);
  probe.Send("go");
  EXPECT_EQ(probe.End(), 0u);
  // What this process wrote since the mark leaves out what the probe wrote meanwhile.
  const auto writes = [](const std::vector<korvil_attach::Record>& records) {
    std::size_t count = 0;
    for (const korvil_attach::Record& record : records) count += record.text.rfind("write", 0) == 0;
    return count;
  };
  EXPECT_EQ(writes(korvil_attach::ReadSince(mark)), 4u);
  EXPECT_EQ(writes(korvil_attach::ReadOwnSince(mark)), 1u);
  EXPECT_EQ(Lines(name, "write"),
            (std::vector<std::string>{"korvil_shared_windows_test: write from the test 7",
                                      "korvil_shared_windows_probe: write 0",
                                      "korvil_shared_windows_probe: write 1",
                                      "korvil_shared_windows_probe: write 2"}));
  // Its exit sequence gave its slot back and found its trace thread ended, without waiting out
  // its bound under the loader lock.
  EXPECT_TRUE(BitCleared(1));
  EXPECT_EQ(Lines(name, "### Exit without"), std::vector<std::string>{});
  EXPECT_EQ(Lines(name, "... Thread terminated"),
            std::vector<std::string>{"korvil_shared_windows_probe: ... Thread terminated"});
  // The viewer follows it by name as on POSIX.
  korvil_attach::Mapping mapping;
  std::string error;
  ASSERT_TRUE(korvil_attach::OpenExisting(name, mapping, error)) << error;
  layout::SystemHeader system{};
  ASSERT_TRUE(korvil_attach::ReadSystemHeader(name, system));
  EXPECT_EQ(system.ready, layout::kReady);
  EXPECT_EQ(system.createdMonoNs,
            reinterpret_cast<const layout::SystemHeader*>(mapping.base)->createdMonoNs);
  korvil_attach::Follower follower(mapping);
  std::vector<korvil_attach::ImageEntry> entries;
  std::uint64_t lost = 0;
  ASSERT_TRUE(follower.Look(entries, lost, error)) << error;
  KORVIL_TRACE(KORVIL_LEVEL_INF, "followed %u", 1u);
  ASSERT_TRUE(follower.Look(entries, lost, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "followed 1");
  // A level set from outside, under the buffer's named module lock.
  EXPECT_EQ(korvil_attach::SetLabelLevel(mapping, "windows_test", 2, error),
            korvil_attach::LevelChange::kSet)
      << error;
  korvil_attach::Unmap(mapping);
  KORVIL_TRACE(KORVIL_LEVEL_INF, "followed %u", 2u);
  EXPECT_EQ(Lines(name, "followed"),
            std::vector<std::string>{"korvil_shared_windows_test: followed 1"})
      << "level 2 lets no INF point through";
  // Listed among this user's buffers, with the one process left in it.
  bool listed = false;
  for (const korvil_attach::BufferInfo& buffer : korvil_attach::ListShared()) {
    if (buffer.name != name) continue;
    listed = true;
    EXPECT_EQ(buffer.problem, "");
    ASSERT_EQ(buffer.processes.size(), 1u);
    EXPECT_EQ(buffer.processes[0].pid, ::GetCurrentProcessId());
    EXPECT_TRUE(buffer.processes[0].live);
  }
  EXPECT_TRUE(listed);
}

TEST(KorvilSharedWindows, AHostThatLinksTheAttachLibraryAttachesFromTheEnvironmentAtStartUp) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  const std::string name = UniqueName("env");
  ASSERT_TRUE(korvil_attach::Attach(SharedOptions(name))) << korvil_attach::LastError();
  struct Case {
    std::string value;
    std::string first;  // the probe's first line
  } cases[] = {
      {name, "attached 1 slot 2"},
      // A name that is not ASCII reaches the attach as the UTF-16 the environment holds, not
      // as the ANSI code page spells it.
      {UniqueName("env-sp\u00e5r-\u03a9"), "attached 1 slot 1"},
      // Refused, said once on standard error, and the host runs on untraced.
      {"no\\such",
       "korvil_attach: TOLVANE_TRACE=no\\such: \"no\\such\" is no valid trace buffer "
       "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::SetEnvironmentVariableW(L"TOLVANE_TRACE", Wide(c.value).c_str());
    Probe probe("env 2");
    ::SetEnvironmentVariableW(L"TOLVANE_TRACE", nullptr);
    ASSERT_TRUE(probe.started());
    EXPECT_EQ(probe.Line(), c.first);
    EXPECT_EQ(probe.End(), 0u);
  }
  EXPECT_EQ(Lines(name, "env"), (std::vector<std::string>{"korvil_shared_windows_probe: env 0",
                                                          "korvil_shared_windows_probe: env 1"}));
}

// A named mapping of this test's making, with `contents` at its start.
class Object {
 public:
  // `security`: the descriptor in SDDL, when it is not this user's alone nor open to everyone.
  Object(const std::string& name, std::size_t bytes, const std::vector<std::uint8_t>& contents,
         bool openToEveryone, const std::wstring& security = {}, bool reserveOnly = false) {
    korvil_attach::detail::OwnerOnly only;
    SECURITY_DESCRIPTOR everyone{};
    ::InitializeSecurityDescriptor(&everyone, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&everyone, TRUE, nullptr, FALSE);  // no list: everyone may
    SECURITY_ATTRIBUTES open{sizeof open, &everyone, FALSE};
    PSECURITY_DESCRIPTOR given = nullptr;
    if (!security.empty() && !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                 security.c_str(), SDDL_REVISION_1, &given, nullptr))
      return;
    SECURITY_ATTRIBUTES described{sizeof described, given, FALSE};
    mapping_ = ::CreateFileMappingW(INVALID_HANDLE_VALUE,
                                    given != nullptr ? &described
                                    : openToEveryone ? &open
                                                     : only.attributes(),
                                    PAGE_READWRITE | (reserveOnly ? SEC_RESERVE : 0), 0,
                                    static_cast<DWORD>(bytes), Wide(name).c_str());
    if (given != nullptr) ::LocalFree(given);
    void* view = mapping_ != nullptr ? ::MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    if (view == nullptr) return;
    // Only the pages of the contents committed; the rest stays reserved.
    if (reserveOnly && ::VirtualAlloc(view, contents.size(), MEM_COMMIT, PAGE_READWRITE) == nullptr)
      return;
    std::memcpy(view, contents.data(), contents.size());
    ::UnmapViewOfFile(view);
  }
  ~Object() {
    if (mapping_ != nullptr) ::CloseHandle(mapping_);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  bool made() const { return mapping_ != nullptr; }

 private:
  HANDLE mapping_ = nullptr;
};

// The system header of a ready buffer of the default geometry with four segments.
std::vector<std::uint8_t> ReadyHeader() {
  korvil_attach::Options defaults;
  layout::Geometry g;
  g.labels = defaults.labels;
  g.messages = defaults.messages;
  g.strings = defaults.strings;
  g.segmentBytes = defaults.segmentBytes;
  g.segments = 4;
  layout::Offsets offsets;
  EXPECT_TRUE(layout::Compute(g, offsets));
  std::vector<std::uint8_t> header(layout::kSystemHeaderBytes);
  layout::WriteHeader(header.data(), g, offsets);
  reinterpret_cast<layout::SystemHeader*>(header.data())->ready = layout::kReady;
  return header;
}

// A user that is not this process's, and this process's own, as SDDL SIDs.
const std::wstring kOtherUser = L"S-1-5-21-1000-2000-3000-1001";
std::wstring ThisUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  unsigned char user[256];
  DWORD bytes = 0;
  std::wstring sid;
  LPWSTR text = nullptr;
  if (::GetTokenInformation(token, TokenUser, user, sizeof user, &bytes) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text)) {
    sid = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return sid;
}

TEST(KorvilSharedWindows, ObjectsThatAreNoBufferOfThisUserOrOfThisLayoutAreRefused) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  struct Case {
    const char* what;
    std::vector<std::uint8_t> contents;
    bool openToEveryone;
    std::string reason;
    std::wstring security;
  } cases[] = {
      {"another program's",
       {'N', 'O', 'T', 'O', 'U', 'R', 'S', 0},
       false,
       "not a trace buffer (its magic value does not match)",
       {}},
      {"open to everyone",
       ReadyHeader(),
       true,
       "the trace buffer belongs to another user or is open to others; refused",
       {}},
      {"smaller than its layout", ReadyHeader(), false, "a trace buffer whose size (", {}},
      // Owned by another user (Wine takes any owner from a process; Windows only from one that
      // may restore files): not opened at all when only that user may (access denied, to the
      // writer and the viewer), refused by its owner when this one may too.
      {"another user's", ReadyHeader(), false, "the trace buffer: Access",
       L"O:" + kOtherUser + L"D:(A;;GA;;;" + kOtherUser + L")"},
      {"another user's, open to this one", ReadyHeader(), false,
       "the trace buffer belongs to another user or is open to others; refused",
       L"O:" + kOtherUser + L"D:(A;;GA;;;" + kOtherUser + L")(A;;GA;;;" + ThisUser() + L")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = UniqueName("refused");
    const Object object(name, 64 << 10, c.contents, c.openToEveryone, c.security);
    ASSERT_TRUE(object.made());
    EXPECT_FALSE(korvil_attach::Attach(SharedOptions(name)));
    EXPECT_NE(korvil_attach::LastError().find(c.reason), std::string::npos)
        << korvil_attach::LastError();
    korvil_attach::Mapping mapping;
    std::string error;
    EXPECT_FALSE(korvil_attach::OpenExisting(name, mapping, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(korvil_attach::IsAttached());
  }
}

// A ready buffer, tables included, whose header claims a ring of 4 GiB in `bytes`: a size that
// only 32-bit arithmetic makes agree with its layout.
std::vector<std::uint8_t> RingBeyondTheAddressSpace(std::size_t bytes) {
  std::vector<std::uint8_t> contents = ReadyHeader();
  layout::Geometry g;
  layout::Offsets offsets;
  auto* system = reinterpret_cast<layout::SystemHeader*>(contents.data());
  g.labels = system->labels;
  g.messages = system->messages;
  g.strings = system->strings;
  g.segmentBytes = system->segmentBytes;
  g.segments = 1;
  EXPECT_TRUE(layout::Compute(g, offsets));
  system->segmentBytes = std::uint64_t{1} << 30;
  system->segments = 4;
  system->totalBytes = offsets.segments;  // what o.segments + 2^32 is in 32 bits
  system->sizeMask = 0xFFFF;
  EXPECT_LT(offsets.segments, bytes);
  contents.resize(offsets.segments);
  KorvilHeader tables{};
  tables.labelCount = KORVIL_LABEL_FIXED_COUNT;
  tables.refStart = static_cast<std::uint16_t>(g.labels);
  tables.messageCount = KORVIL_MESSAGE_PREDEFINED_COUNT;
  std::memcpy(&contents[offsets.header], &tables, sizeof tables);
  return contents;
}

TEST(KorvilSharedWindows, AHeaderWhoseRingOutgrowsTheAddressSpaceIsRefusedNotWalked) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  const std::string name = UniqueName("wrapping");
  constexpr std::size_t kBytes = 1 << 20;
  const Object object(name, kBytes, RingBeyondTheAddressSpace(kBytes), false);
  ASSERT_TRUE(object.made());
  korvil_attach::Mapping mapping;
  std::string error;
  EXPECT_FALSE(korvil_attach::OpenExisting(name, mapping, error));
  EXPECT_NE(error.find("out of range"), std::string::npos) << error;
  EXPECT_FALSE(korvil_attach::Attach(SharedOptions(name)));
  EXPECT_NE(korvil_attach::LastError().find("out of range"), std::string::npos)
      << korvil_attach::LastError();
}

// Another program's section under the buffer's name made with SEC_RESERVE, a ready header on its
// one committed page: on Windows the first touch of a page beyond it faults, so the view is
// refused before anything is read from it. (Wine lets a reserved page be read, as zeros: the
// reason below is what tells the check from a refusal of the zeros.)
TEST(KorvilSharedWindows, ASectionWhosePagesAreOnlyReservedIsRefusedBeforeItIsRead) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  const std::string name = UniqueName("reserved");
  std::vector<std::uint8_t> header = ReadyHeader();
  const auto total = reinterpret_cast<const layout::SystemHeader*>(header.data())->totalBytes;
  reinterpret_cast<layout::SystemHeader*>(header.data())->sizeMask = 0xFFFF;
  const Object object(name, static_cast<std::size_t>(total), header, false, {}, true);
  ASSERT_TRUE(object.made());
  korvil_attach::Mapping mapping;
  std::string error;
  EXPECT_FALSE(korvil_attach::OpenExisting(name, mapping, error));
  EXPECT_EQ(error.rfind("cannot map the trace buffer: ", 0), 0u) << error;
  EXPECT_FALSE(korvil_attach::Attach(SharedOptions(name)));
  EXPECT_EQ(korvil_attach::LastError().rfind("cannot map the trace buffer: ", 0), 0u)
      << korvil_attach::LastError();
}

TEST(KorvilSharedWindows, ABufferWhoseCreatorEndedWhileMakingItIsRefusedAsStaleAndRemoved) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  const std::string name = UniqueName("stale");
  Probe creator("make " + name);
  ASSERT_TRUE(creator.started());
  ASSERT_EQ(creator.Line(), "made");
  std::string error;
  EXPECT_FALSE(korvil_attach::RemoveShared(name, error));
  EXPECT_EQ(error, "the trace buffer is still being made by its creator");
  // Held open here, so that the mapping outlives its creator.
  HANDLE held = ::OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(name).c_str());
  ASSERT_NE(held, nullptr);
  creator.Send("end");
  EXPECT_EQ(creator.End(), 0u);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(korvil_attach::Attach(SharedOptions(name)));
  EXPECT_NE(korvil_attach::LastError().find("left unfinished"), std::string::npos)
      << korvil_attach::LastError();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
      << "refused at once, not after waiting for a creator that is gone";
  korvil_attach::Mapping mapping;
  EXPECT_FALSE(korvil_attach::OpenExisting(name, mapping, error));
  EXPECT_NE(error.find("left unfinished"), std::string::npos) << error;
  EXPECT_TRUE(korvil_attach::RemoveShared(name, error)) << error;
  ::CloseHandle(held);
  EXPECT_FALSE(korvil_attach::RemoveShared(name, error));
  EXPECT_EQ(error, "no trace buffer \"" + name + "\"") << "gone with its last handle";
}

TEST(KorvilSharedWindows, AKilledWriterGivesItsSlotAndTheLockItHeldBack) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  const std::string name = UniqueName("killed");
  ASSERT_TRUE(korvil_attach::Attach(SharedOptions(name))) << korvil_attach::LastError();
  Probe probe("hold " + name);
  ASSERT_TRUE(probe.started());
  ASSERT_EQ(probe.Line(), "slot 2");
  probe.Send("lock");
  ASSERT_EQ(probe.Line(), "locked");
  HANDLE lock = ::OpenMutexW(SYNCHRONIZE, FALSE, (Wide(name) + L"/lock0").c_str());
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(::WaitForSingleObject(lock, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the string lock is the probe's";
  ::CloseHandle(lock);
  EXPECT_EQ(ProcessMask() >> 1 & 1u, 1u);

  probe.Kill();
  // Handed over to the next taker; the tables it guards are written in single steps.
  korvil_lock(KORVIL_LOCK_STRINGS);
  korvil_unlock(KORVIL_LOCK_STRINGS);
  // No exit sequence ran: this process's trace thread finds the probe gone and frees its slot.
  EXPECT_TRUE(BitCleared(1));
  EXPECT_EQ(ProcessMask() & 1u, 1u) << "this process keeps its own";
}

TEST(KorvilSharedWindows, ASilentRowIsFreedOnlyOnceItsPidNamesAnotherProcess) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  const std::string name = UniqueName("reused");
  ASSERT_TRUE(korvil_attach::Attach(SharedOptions(name))) << korvil_attach::LastError();
  korvil_attach::Mapping mapping;
  std::string error;
  ASSERT_TRUE(korvil_attach::OpenExisting(name, mapping, error)) << error;
  auto* system = reinterpret_cast<layout::SystemHeader*>(mapping.base);
  auto* block = reinterpret_cast<layout::ProcessBlock*>(mapping.base + mapping.offsets.process);
  const std::uint32_t pid = ::GetCurrentProcessId();
  const std::uint64_t started = layout::ProcessStartTicks(pid);
  ASSERT_NE(started, 0u);
  EXPECT_EQ(layout::ProcessStartTicks(pid), started) << "the same process, the same start";
  // A row of slot 5, long silent, whose pid is alive (this process's).
  constexpr unsigned kBit = 4;
  layout::ProcessRow& row = block->rows[kBit];
  row.pid = pid;
  row.lifeSignNs = 1;
  row.state = layout::kRowLive;
  __atomic_fetch_or(&block->mask, std::uint64_t{1} << kBit, __ATOMIC_ACQ_REL);
  __atomic_fetch_or(reinterpret_cast<std::uint64_t*>(system->processMask), std::uint64_t{1} << kBit,
                    __ATOMIC_ACQ_REL);
  // This process's trace thread reclaims as well, so the test looks at the bit, not at who
  // freed it.
  struct Case {
    const char* what;
    std::uint64_t startTicks;
    std::uint64_t bit;
  } cases[] = {
      {"the process that joined: kept, however long it is silent", started, 1},
      {"another process with the same pid: freed", started + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    row.startTicks = c.startTicks;
    layout::ReclaimSlots(mapping.base, mapping.offsets, layout::kStaleLifeSignNs);
    EXPECT_EQ(layout::LoadMask(system->processMask) >> kBit & 1u, c.bit);
  }
  EXPECT_EQ(layout::LoadMask(system->processMask) & 1u, 1u) << "this process keeps its own";
  korvil_attach::Unmap(mapping);
}

TEST(KorvilSharedWindows, ATraceLockOpenToOthersIsRefusedAndTheBufferNotWritten) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  const std::string name = UniqueName("squatted");
  SECURITY_DESCRIPTOR everyone{};
  ::InitializeSecurityDescriptor(&everyone, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&everyone, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES open{sizeof open, &everyone, FALSE};
  HANDLE squatter = ::CreateMutexW(&open, FALSE, (Wide(name) + L"/lock3").c_str());
  ASSERT_NE(squatter, nullptr);
  EXPECT_FALSE(korvil_attach::Attach(SharedOptions(name)));
  EXPECT_EQ(korvil_attach::LastError(), "cannot make the trace locks");
  EXPECT_FALSE(korvil_attach::IsAttached());
  std::string error;
  EXPECT_FALSE(korvil_attach::RemoveShared(name, error));
  EXPECT_EQ(error, "no trace buffer \"" + name + "\"") << "the creator let go of it";
  ::CloseHandle(squatter);
}

// A named mutex taken by another thread (a mutex's owner is a thread) until this object ends.
class HeldMutex {
 public:
  explicit HeldMutex(const std::wstring& name)
      : release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        taken_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    holder_ = std::thread([this, name] {
      korvil_attach::detail::OwnerOnly only;
      HANDLE mutex = ::CreateMutexW(only.attributes(), TRUE, name.c_str());
      if (mutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS)
        ::WaitForSingleObject(mutex, INFINITE);
      ::SetEvent(taken_);
      ::WaitForSingleObject(release_, INFINITE);
      if (mutex != nullptr) {
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
      }
    });
    ::WaitForSingleObject(taken_, INFINITE);
  }
  ~HeldMutex() {
    ::SetEvent(release_);
    holder_.join();
    ::CloseHandle(release_);
    ::CloseHandle(taken_);
  }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;

 private:
  HANDLE release_;
  HANDLE taken_;
  std::thread holder_;
};

TEST(KorvilSharedWindows, ALockMutexThatIsNeverLetGoOfIsAClearFailureNotAHang) {
  if (tolvane::test::RanInOwnProcess()) return;  // each case attaches a process of its own
  // The creator's lock held, with no buffer beside it: refused once its wait is over.
  const std::string squatted = UniqueName("making-held");
  {
    HeldMutex making(Wide(squatted) + L"/making");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(korvil_attach::Attach(SharedOptions(squatted)));
    EXPECT_EQ(korvil_attach::LastError().rfind("cannot create the trace buffer: ", 0), 0u)
        << korvil_attach::LastError();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(korvil_attach::IsAttached());
  }
  // The module lock of a live buffer held: a level change is refused, not waited for forever.
  const std::string name = UniqueName("lock-held");
  ASSERT_TRUE(korvil_attach::Attach(SharedOptions(name))) << korvil_attach::LastError();
  korvil_attach::Mapping mapping;
  std::string error;
  ASSERT_TRUE(korvil_attach::OpenExisting(name, mapping, error)) << error;
  {
    HeldMutex modules(Wide(name) + L"/lock" + std::to_wstring(KORVIL_LOCK_MODULES));
    EXPECT_EQ(korvil_attach::SetLabelLevel(mapping, "windows_test", 2, error),
              korvil_attach::LevelChange::kRefused);
    EXPECT_EQ(error, "cannot take the buffer's module lock");
  }
  EXPECT_NE(korvil_attach::SetLabelLevel(mapping, "windows_test", 2, error),
            korvil_attach::LevelChange::kRefused)
      << error;
  korvil_attach::Unmap(mapping);
}

}  // namespace
