// The trace instance on Windows: the loader calls the module's thread-local-storage callback, and
// the instance's name is a named mutex that lives as long as its process.
#include "korvil/korvil_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "korvil/korvil_exit.h"

namespace {

std::string InstanceMutexName(const char* process, unsigned number) {
  char name[100];
  std::snprintf(name, sizeof name, "KorvilDLL.InstID.%s_%02u", process, number);
  return name;
}

bool MutexExists(const std::string& name) {
  const HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex == nullptr) return false;
  ::CloseHandle(mutex);
  return true;
}

std::uint64_t TakenSlots() {
  ::EnterCriticalSection(&korvil_instance.slotLock);
  const std::uint64_t taken = korvil_instance.threadSlots;
  ::LeaveCriticalSection(&korvil_instance.slotLock);
  return taken;
}

TEST(KorvilInstanceWindows, ProcessAttachNamesTheInstanceWithAMutexOfItsExecutable) {
  EXPECT_STREQ(korvil_instance.processName, "korvil_instance_test");
  ASSERT_GE(korvil_instance.instanceNumber, 1u);
  ASSERT_NE(korvil_instance.instanceMutex, nullptr);
  EXPECT_TRUE(
      MutexExists(InstanceMutexName("korvil_instance_test", korvil_instance.instanceNumber)));
  // The main thread was attached at process attach.
  EXPECT_EQ(korvil_thread_slot(), 1u);
}

// A thread that calls nothing of the facility: only the loader can give it a slot.
struct Idle {
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;
  unsigned slot = 99;
  bool callsIn = false;
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

  static DWORD WINAPI Main(void* arg) {
    auto* self = static_cast<Idle*>(arg);
    if (self->callsIn) self->slot = korvil_thread_slot();
    ::SetEvent(self->ready);
    ::WaitForSingleObject(self->release, 60000);
    return 0;
  }
  void Start(bool callInto) {
    callsIn = callInto;
    thread = ::CreateThread(nullptr, 0, Main, this, 0, nullptr);
    ::WaitForSingleObject(ready, 10000);
  }
  void Finish() {
    ::SetEvent(release);
    ::WaitForSingleObject(thread, 10000);
    ::CloseHandle(thread);
    thread = nullptr;
  }
  ~Idle() {
    if (thread != nullptr) Finish();
    ::CloseHandle(release);
    ::CloseHandle(ready);
  }
};

// Threads of the system's own may hold slots too, so the tests look at the slots of their own
// threads against what was taken before them.
TEST(KorvilInstanceWindows, TheLoaderAttachesAndDetachesEveryThread) {
  const std::uint64_t before = TakenSlots();
  Idle idle;
  idle.Start(false);
  // Thread attach (reason 2) came from the loader, before the thread ran any code of ours.
  const std::uint64_t added = TakenSlots() & ~before;
  EXPECT_NE(added, 0u);
  EXPECT_EQ(added & (added - 1), 0u);  // one slot
  idle.Finish();
  // Thread detach (reason 3) at its end gave the slot back.
  EXPECT_EQ(TakenSlots() & added, 0u);
}

TEST(KorvilInstanceWindows, ThreadBeyondTheSixtyFourthGetsSlotZeroAndAFreedSlotIsReused) {
  const unsigned free = 64 - static_cast<unsigned>(__builtin_popcountll(TakenSlots()));
  std::vector<Idle> workers(free + 2);
  std::uint64_t mine = 0;
  for (unsigned i = 0; i < free; ++i) {
    workers[i].Start(true);
    ASSERT_GE(workers[i].slot, 1u);
    ASSERT_LE(workers[i].slot, 64u);
    EXPECT_EQ(mine & (std::uint64_t{1} << (workers[i].slot - 1)), 0u);  // slots are unique
    mine |= std::uint64_t{1} << (workers[i].slot - 1);
  }
  EXPECT_EQ(TakenSlots(), ~std::uint64_t{0});
  workers[free].Start(true);
  EXPECT_EQ(workers[free].slot, 0u);
  const unsigned freed = workers[0].slot;
  workers[0].Finish();
  workers[free].Finish();  // slot 0: nothing to give back
  EXPECT_EQ(TakenSlots() & (std::uint64_t{1} << (freed - 1)), 0u);
  workers[free + 1].Start(true);
  EXPECT_EQ(workers[free + 1].slot, freed);
  for (unsigned i = 1; i < free; ++i) workers[i].Finish();
  workers[free + 1].Finish();
  EXPECT_EQ(TakenSlots() & mine, 0u);
}

// An object of the executable's own thread-local data whose destructor calls into the facility.
// The loader runs it after the facility's thread detach: the thread has given its slot back by
// then, and takes none again.
struct CallsInAtThreadEnd {
  bool armed = false;
  ~CallsInAtThreadEnd() {
    if (armed) korvil_thread_slot();
  }
};
thread_local CallsInAtThreadEnd callsInAtThreadEnd;

DWORD WINAPI ArmAndEnd(void*) {
  callsInAtThreadEnd.armed = korvil_thread_slot() != 0;
  return 0;
}

TEST(KorvilInstanceWindows, CallFromAThreadLocalDestructorAfterTheDetachTakesNoSlot) {
  const std::uint64_t before = TakenSlots();
  for (int t = 0; t < 4; ++t)
    std::thread([] {
      EXPECT_NE(korvil_thread_slot(), 0u);
      callsInAtThreadEnd.armed = true;
    }).join();
  for (int t = 0; t < 4; ++t) {
    const HANDLE thread = ::CreateThread(nullptr, 0, ArmAndEnd, nullptr, 0, nullptr);
    ::WaitForSingleObject(thread, 10000);
    ::CloseHandle(thread);
  }
  EXPECT_EQ(TakenSlots() & ~before, 0u) << "slots taken by ended threads";
}

// The section's header in the image the loader mapped, found through the image's PE headers.
const IMAGE_SECTION_HEADER* LoadedSection(HMODULE module, const char* name) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
    if (std::strncmp(reinterpret_cast<const char*>(section->Name), name, 8) == 0) return section;
  return nullptr;
}

TEST(KorvilInstanceWindows, CatalogueIsTheSectionBtcOfTheLoadedModule) {
  HMODULE module = nullptr;
  ASSERT_TRUE(::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&korvil_startup_callback), &module));
  wchar_t file[MAX_PATH];
  ASSERT_NE(::GetModuleFileNameW(module, file, MAX_PATH), 0u);
  EXPECT_NE(std::wstring(file).find(L"tolvane.dll"), std::wstring::npos);

  const IMAGE_SECTION_HEADER* section = LoadedSection(module, ".btc");
  ASSERT_NE(section, nullptr);
  EXPECT_NE(section->Characteristics & IMAGE_SCN_MEM_READ, 0u);
  EXPECT_EQ(section->Characteristics & IMAGE_SCN_MEM_WRITE, 0u);
  EXPECT_NE(section->Characteristics & IMAGE_SCN_MEM_SHARED, 0u);

  const char* begin = reinterpret_cast<const char*>(module) + section->VirtualAddress;
  const std::string block(begin, section->Misc.VirtualSize);
  const std::string start = "@$<KORVIL:000102030405060708090A0B0C0D0E0F>$@";
  const std::string end = std::string("@$</KORVIL>$@") + '\0';
  EXPECT_EQ(block.compare(0, start.size() + 1, start + '\0'), 0);
  const std::size_t last = block.rfind(end);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(block.find_first_not_of('\0', last + end.size()), std::string::npos);
  // The facility's records point into it.
  const char* path = korvil_lib_module.sourceFile->path;
  EXPECT_GE(path, begin);
  EXPECT_LT(path, begin + section->Misc.VirtualSize);
  EXPECT_STREQ(path, "diag_sw/korvil_lib/source/main/korvil_exit.cpp");
  EXPECT_NE(block.find(std::string("Korvil V05.11  2019/08/13 09:00") + '\0'), std::string::npos);
}

struct TlsCall {
  PIMAGE_TLS_CALLBACK callback;
  HMODULE module;
};

// The loader already attached this thread: a detach through the callback gives its slot back, a
// second attach takes it again. 0 when both did.
DWORD WINAPI DetachAndAttachThroughTheCallback(void* arg) {
  auto* call = static_cast<TlsCall*>(arg);
  const unsigned slot = korvil_thread_slot();
  if (slot == 0) return 1;
  const std::uint64_t bit = std::uint64_t{1} << (slot - 1);
  call->callback(call->module, DLL_THREAD_DETACH, nullptr);
  const bool freed = (TakenSlots() & bit) == 0;
  call->callback(call->module, DLL_THREAD_ATTACH, nullptr);
  const bool taken = (TakenSlots() & bit) != 0;
  return freed && taken ? 0 : 2;
}

// The loader runs a module's TLS callbacks, in the order of the list in its TLS directory, before
// the module's entry point (which runs the library entry's initialisers). The facility's callback
// heads that list in the loaded tolvane.dll, ahead of the C runtime's own.
TEST(KorvilInstanceWindows, StartUpCallbackHeadsTheModulesTlsCallbacks) {
  HMODULE module = nullptr;
  ASSERT_TRUE(::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&korvil_startup_callback), &module));
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  ASSERT_NE(entry.VirtualAddress, 0u);
  const auto* tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* callbacks = reinterpret_cast<const PIMAGE_TLS_CALLBACK*>(tls->AddressOfCallBacks);
  ASSERT_NE(callbacks, nullptr);
  ASSERT_NE(callbacks[0], nullptr);
  HMODULE owner = nullptr;
  ASSERT_TRUE(::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(callbacks[0])), &owner));
  EXPECT_EQ(owner, module);
  // The first one is the facility's: a detach through it gives a thread's slot back, an attach
  // takes one again.
  TlsCall call{callbacks[0], module};
  const HANDLE thread =
      ::CreateThread(nullptr, 0, DetachAndAttachThroughTheCallback, &call, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(::WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD result = 99;
  ::GetExitCodeThread(thread, &result);
  ::CloseHandle(thread);
  EXPECT_EQ(result, 0u);
  // The reasons are the system's own values.
  EXPECT_EQ(KORVIL_REASON_PROCESS_DETACH, static_cast<DWORD>(DLL_PROCESS_DETACH));
  EXPECT_EQ(KORVIL_REASON_PROCESS_ATTACH, static_cast<DWORD>(DLL_PROCESS_ATTACH));
  EXPECT_EQ(KORVIL_REASON_THREAD_ATTACH, static_cast<DWORD>(DLL_THREAD_ATTACH));
  EXPECT_EQ(KORVIL_REASON_THREAD_DETACH, static_cast<DWORD>(DLL_THREAD_DETACH));
}

// A probe process started from a copy of the probe with a name of its own, beside the DLLs, its
// standard output read through a pipe, its standard input held open until Release().
class Probe {
 public:
  explicit Probe(const std::wstring& program) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, inRead;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) return;
    if (!::CreatePipe(&inRead, &input_, &inherit, 0)) return;
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    std::wstring command = L"\"" + program + L"\" hold";
    const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process_);
    ::CloseHandle(outWrite);
    ::CloseHandle(inRead);
    if (!started) {
      ::CloseHandle(outRead);
      return;
    }
    // Until "ready": the report is complete and the instance taken. Its lines end in CR LF.
    char c;
    DWORD got;
    while (report_.find("ready\n") == std::string::npos &&
           ::ReadFile(outRead, &c, 1, &got, nullptr) && got == 1)
      if (c != '\r') report_ += c;
    ::CloseHandle(outRead);
  }
  ~Probe() { Release(); }

  std::string Field(const std::string& key) const {
    const std::size_t at = report_.find(key + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size() + 1;
    return report_.substr(from, report_.find('\n', from) - from);
  }
  // Closes its input, so that it ends, and waits for its end.
  void Release() {
    if (input_ != nullptr) ::CloseHandle(input_);
    input_ = nullptr;
    if (process_.hProcess != nullptr) {
      ::WaitForSingleObject(process_.hProcess, 10000);
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
      process_.hProcess = nullptr;
    }
  }

 private:
  HANDLE input_ = nullptr;
  PROCESS_INFORMATION process_{};
  std::string report_;
};

// A copy of the probe with a name no other run uses, removed at the end.
class ProbeCopy {
 public:
  explicit ProbeCopy(const std::wstring& stem) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    folder.resize(folder.rfind(L'\\') + 1);
    path_ = folder + stem + L".exe";
    copied_ = ::CopyFileW((folder + L"korvil_instance_probe.exe").c_str(), path_.c_str(), FALSE);
  }
  ~ProbeCopy() { ::DeleteFileW(path_.c_str()); }
  const std::wstring& path() const { return path_; }
  bool copied() const { return copied_; }

 private:
  std::wstring path_;
  bool copied_;
};

TEST(KorvilInstanceWindows, ProcessesOfOneExecutableTakeTheLowestFreeNumber) {
  const std::string stem = "tolvane-probe-" + std::to_string(::GetCurrentProcessId()) + ".a.b";
  const ProbeCopy copy(std::wstring(stem.begin(), stem.end()));
  ASSERT_TRUE(copy.copied());
  Probe first(copy.path()), second(copy.path());
  // The name drops the folder and everything from the last dot on: "x.a.b.exe" is "x.a.b".
  EXPECT_EQ(first.Field("name"), stem);
  EXPECT_EQ(first.Field("instance"), "1");
  EXPECT_EQ(second.Field("instance"), "2");
  const std::string process = first.Field("name");
  EXPECT_TRUE(MutexExists(InstanceMutexName(process.c_str(), 1)));
  EXPECT_TRUE(MutexExists(InstanceMutexName(process.c_str(), 2)));
  // The first one's end closes its mutex, however it ends: the next process takes number 1.
  first.Release();
  EXPECT_FALSE(MutexExists(InstanceMutexName(process.c_str(), 1)));
  Probe third(copy.path());
  EXPECT_EQ(third.Field("instance"), "1");
  EXPECT_EQ(third.Field("slot"), "1");
}

}  // namespace
