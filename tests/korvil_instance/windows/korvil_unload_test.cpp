// tolvane.dll loaded and unloaded at run time: process attach and detach come from the loader at
// LoadLibrary and FreeLibrary, and the unload gives the instance's name back. This executable
// does not link the DLL, so the unload is real.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "korvil/korvil_bump.h"
#include "korvil/korvil_instance.h"
#include "korvil/korvil_records.h"

namespace {

bool MutexExists(const char* name) {
  const HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, name);
  if (mutex == nullptr) return false;
  ::CloseHandle(mutex);
  return true;
}

std::string InstanceMutexName(unsigned number) {
  char name[100];
  std::snprintf(name, sizeof name, "KorvilDLL.InstID.korvil_unload_test_%02u", number);
  return name;
}

TEST(KorvilUnloadWindows, LoadAttachesAndUnloadGivesTheNameBack) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(::GetModuleHandleW(L"tolvane.dll"), nullptr);
    const HMODULE module = ::LoadLibraryW(L"tolvane.dll");
    ASSERT_NE(module, nullptr);
    const auto* instance =
        reinterpret_cast<const KorvilInstance*>(::GetProcAddress(module, "korvil_instance"));
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->processName, "korvil_unload_test");
    ASSERT_GE(instance->instanceNumber, 1u);
    const std::string name = InstanceMutexName(instance->instanceNumber);
    EXPECT_TRUE(MutexExists(name.c_str()));
    // The loading thread was attached at process attach: it has the first slot. (Threads of
    // the system's own may have started since, and have slots too.)
    EXPECT_EQ(instance->threadSlots & 1u, 1u);
    ASSERT_TRUE(::FreeLibrary(module));
    EXPECT_EQ(::GetModuleHandleW(L"tolvane.dll"), nullptr);
    EXPECT_FALSE(MutexExists(name.c_str()));
  }
}

struct Waiting {
  HANDLE running = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  unsigned (*slot)() = nullptr;
  std::atomic<unsigned> got{99};
};

DWORD WINAPI CallInWhenTold(void* arg) {
  auto* s = static_cast<Waiting*>(arg);
  ::SetEvent(s->running);
  ::WaitForSingleObject(s->go, 60000);
  s->got = s->slot();
  return 0;
}

// A thread that was running before the load gets no thread attach from the loader; it attaches
// on its first call into the facility.
TEST(KorvilUnloadWindows, ThreadFromBeforeTheLoadAttachesOnItsFirstCall) {
  Waiting shared;
  const HANDLE thread = ::CreateThread(nullptr, 0, CallInWhenTold, &shared, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Running, not only created: a thread that first runs after the load gets its attach then.
  ASSERT_EQ(::WaitForSingleObject(shared.running, 60000), WAIT_OBJECT_0);
  const HMODULE module = ::LoadLibraryW(L"tolvane.dll");
  ASSERT_NE(module, nullptr);
  const auto* instance =
      reinterpret_cast<const KorvilInstance*>(::GetProcAddress(module, "korvil_instance"));
  shared.slot = reinterpret_cast<unsigned (*)()>(
      reinterpret_cast<void*>(::GetProcAddress(module, "korvil_thread_slot")));
  ASSERT_NE(shared.slot, nullptr);
  const std::uint64_t before = instance->threadSlots;
  ::SetEvent(shared.go);
  ASSERT_EQ(::WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  // It took a slot that was free before its call.
  ASSERT_NE(shared.got, 0u);
  ASSERT_NE(shared.got, 99u);
  EXPECT_EQ(before & (std::uint64_t{1} << (shared.got - 1)), 0u);
  ::CloseHandle(thread);
  ::CloseHandle(shared.go);
  ::CloseHandle(shared.running);
  ::FreeLibrary(module);
}

DWORD WINAPI TakeSlotAndWait(void* arg) {
  auto* s = static_cast<Waiting*>(arg);
  s->got = s->slot();
  ::WaitForSingleObject(s->go, 10000);
  return 0;
}

// A host that loads and unloads the library again and again while threads of its own run: some
// that never call in, some that call in and end while it is loaded, some that end only after it
// is gone. Every round attaches afresh and gives its name back.
TEST(KorvilUnloadWindows, LoadedAndUnloadedManyTimesWithThreadsRunning) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < 3; ++i)
    busy.emplace_back([&stop] {
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    const HMODULE module = ::LoadLibraryW(L"tolvane.dll");
    ASSERT_NE(module, nullptr);
    const auto* instance =
        reinterpret_cast<const KorvilInstance*>(::GetProcAddress(module, "korvil_instance"));
    ASSERT_NE(instance, nullptr);
    const std::string name = InstanceMutexName(instance->instanceNumber);
    EXPECT_TRUE(MutexExists(name.c_str()));
    Waiting callers[4];
    HANDLE threads[4];
    for (int i = 0; i < 4; ++i) {
      callers[i].slot = reinterpret_cast<unsigned (*)()>(
          reinterpret_cast<void*>(::GetProcAddress(module, "korvil_thread_slot")));
      threads[i] = ::CreateThread(nullptr, 0, TakeSlotAndWait, &callers[i], 0, nullptr);
      ASSERT_NE(threads[i], nullptr);
    }
    // Two end while it is loaded; two are still waiting when it goes.
    for (int i = 0; i < 2; ++i) {
      ::SetEvent(callers[i].go);
      ASSERT_EQ(::WaitForSingleObject(threads[i], 10000), WAIT_OBJECT_0);
    }
    for (int i = 2; i < 4; ++i)
      while (callers[i].got == 99) ::Sleep(1);
    for (const Waiting& caller : callers) EXPECT_NE(caller.got, 0u);
    ASSERT_TRUE(::FreeLibrary(module));
    EXPECT_EQ(::GetModuleHandleW(L"tolvane.dll"), nullptr);
    EXPECT_FALSE(MutexExists(name.c_str()));
    for (int i = 2; i < 4; ++i) {
      ::SetEvent(callers[i].go);
      ASSERT_EQ(::WaitForSingleObject(threads[i], 10000), WAIT_OBJECT_0);
    }
    for (int i = 0; i < 4; ++i) {
      ::CloseHandle(threads[i]);
      ::CloseHandle(callers[i].go);
    }
  }
  stop = true;
  for (std::thread& thread : busy) thread.join();
}

// The facility's entry functions of the loaded module that a thread's own state serves.
struct StateCalls {
  KorvilBumpWindow* (*window)() = nullptr;
  std::uint32_t* (*tick)() = nullptr;
  void (*trace1)(KorvilTracePoint*, unsigned, std::uint32_t) = nullptr;
};

// What one thread saw of its own state: its window (the same on every call), and a value point
// written through the emit path's fast path into a segment of the thread's own, given to it
// through that window.
struct OwnWrite {
  const StateCalls* calls = nullptr;
  std::uint32_t value = 0;
  KorvilBumpWindow* window = nullptr;
  bool sameWindow = false;
  std::uint32_t fill = 0;
  std::uint32_t written = 0;
  std::uint16_t index = 0;
};

DWORD WINAPI WriteThroughOwnWindow(void* arg) {
  auto* w = static_cast<OwnWrite*>(arg);
  alignas(8) static thread_local std::uint8_t segment[256];
  const std::uint32_t epoch = 1;
  std::memset(segment, 0, sizeof segment);
  w->window = w->calls->window();
  w->sameWindow = w->calls->window() == w->window;
  KorvilBumpWindow& window = *w->window;
  // A segment of its own: its header, then its entries.
  std::uint8_t* const data = segment + sizeof(KorvilSegmentHeader);
  window = KorvilBumpWindow{};
  window.data = data;
  window.room = static_cast<std::uint32_t>(sizeof segment - sizeof(KorvilSegmentHeader));
  window.epoch = &epoch;
  window.tick = *w->calls->tick();
  // Registered and plain: the fast path.
  KorvilTracePoint point{nullptr, nullptr, KorvilMessage("v %u"), 7, 1, 4, 0, 0};
  point.plainSize = KorvilValueEntrySize(4);
  w->calls->trace1(&point, 0, w->value);
  window = KorvilBumpWindow{};
  w->fill = reinterpret_cast<KorvilSegmentHeader*>(segment)->fill;
  std::memcpy(&w->written, data + KORVIL_ENTRY_HEADER_SIZE, 4);
  std::memcpy(&w->index, data + KORVIL_ENTRY_INDEX_OFFSET, 2);
  return 0;
}

// Loads tolvane.dll with the system's thread-local storage slots taken up to `limit` first (all of
// them for TLS_OUT_OF_INDEXES); each thread still reaches a state of its own, the loading thread
// and one started after, and a value point's fast path writes into the segment given to it.
void OwnStatesWithSlotsTakenUpTo(DWORD limit) {
  std::vector<DWORD> taken;
  for (;;) {
    const DWORD slot = ::TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    if (slot >= limit) {
      ::TlsFree(slot);  // the lowest free one: the facility's
      break;
    }
    taken.push_back(slot);
  }
  const HMODULE module = ::LoadLibraryW(L"tolvane.dll");
  ASSERT_NE(module, nullptr) << ::GetLastError();
  StateCalls calls;
  calls.window = reinterpret_cast<KorvilBumpWindow* (*)()>(
      reinterpret_cast<void*>(::GetProcAddress(module, "korvil_bump_window")));
  calls.tick = reinterpret_cast<std::uint32_t* (*)()>(
      reinterpret_cast<void*>(::GetProcAddress(module, "korvil_bump_tick")));
  calls.trace1 = reinterpret_cast<void (*)(KorvilTracePoint*, unsigned, std::uint32_t)>(
      reinterpret_cast<void*>(::GetProcAddress(module, "korvil_trace_1")));
  ASSERT_TRUE(calls.window != nullptr && calls.tick != nullptr && calls.trace1 != nullptr);
  OwnWrite mine, other;
  mine.calls = other.calls = &calls;
  mine.value = 0x1234;
  other.value = 0x5678;
  WriteThroughOwnWindow(&mine);
  const HANDLE thread = ::CreateThread(nullptr, 0, WriteThroughOwnWindow, &other, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(::WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  ::CloseHandle(thread);
  for (const OwnWrite* w : {&mine, &other}) {
    SCOPED_TRACE(w->value);
    EXPECT_TRUE(w->sameWindow);
    EXPECT_EQ(w->fill, KorvilValueEntrySize(4)) << "the fast path wrote one entry";
    EXPECT_EQ(w->written, w->value);
    EXPECT_EQ(w->index, 7u);
  }
  EXPECT_NE(mine.window, other.window);
  ASSERT_TRUE(::FreeLibrary(module));
  for (const DWORD slot : taken) ::TlsFree(slot);
}

// With the first 64 slots taken before the load, the facility's own slot lies beyond them,
// where a thread's environment block does not hold it: it is read through TlsGetValue.
TEST(KorvilUnloadWindows, ThreadStateInASlotBeyondTheSixtyFourth) {
  OwnStatesWithSlotsTakenUpTo(64);
}

// With none left, the state is of emulated thread-local storage. The modules tolvane.dll needs
// are loaded first, while slots are free: starting some of them takes one.
TEST(KorvilUnloadWindows, ThreadStateWithoutASlotOfItsOwn) {
  std::vector<HMODULE> needed;
  for (const wchar_t* name : {L"libxerces-c.dll", L"brunsel.dll", L"halvek.dll"}) {
    needed.push_back(::LoadLibraryW(name));
    ASSERT_NE(needed.back(), nullptr);
  }
  OwnStatesWithSlotsTakenUpTo(TLS_OUT_OF_INDEXES);
  for (const HMODULE module : needed) ::FreeLibrary(module);
}

}  // namespace
