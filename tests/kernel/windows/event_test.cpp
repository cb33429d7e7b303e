// Events, waits and the performance counter on Windows.
#include "kernel/event.h"

#include <gtest/gtest.h>

#include "kernel/performance_counter.h"

namespace {

TEST(EventWindows, WaitEndsWhenSetOrTimesOut) {
  kernel::Event event;
  kernel::CreateEvent(&event);
  ASSERT_NE(event.handle, nullptr);
  // A new event starts unsignalled, so this wait has to run its full 10 ms.
  EXPECT_EQ(kernel::WaitForSingleObject(&event, 10), kernel::WAIT_TIMEOUT);
  EXPECT_TRUE(kernel::SetEvent(&event));
  // Manual reset: it stays signalled.
  EXPECT_EQ(kernel::WaitForSingleObject(&event, 0), kernel::WAIT_OBJECT_0);
  EXPECT_EQ(kernel::WaitForSingleObject(&event, 0), kernel::WAIT_OBJECT_0);
  ::CloseHandle(event.handle);

  // An event without a handle is reported as a failure, distinct from a timeout.
  kernel::Event none{nullptr};
  EXPECT_EQ(kernel::WaitForSingleObject(&none, 0), kernel::WAIT_FAILED);
  EXPECT_FALSE(kernel::SetEvent(&none));
}

// The thread ends only once the event is set, and the wait's result becomes its exit code.
DWORD WINAPI WaitForRelease(void* event) {
  return kernel::WaitForSingleObject(static_cast<kernel::Event*>(event), INFINITE);
}

TEST(EventWindows, ThreadWaitTimesOutThenSeesTheEnd) {
  kernel::Event release;
  kernel::CreateEvent(&release);
  // The event lives in this function's frame, so the thread must have finished before the test
  // returns; the last wait sees to that.
  const HANDLE thread = ::CreateThread(nullptr, 0, WaitForRelease, &release, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(kernel::WaitForSingleObject(thread, 20), kernel::WAIT_TIMEOUT);
  kernel::SetEvent(&release);
  // A thread handle becomes signalled when the thread ends. The ten seconds are only an upper
  // limit.
  EXPECT_EQ(kernel::WaitForSingleObject(thread, 10000), kernel::WAIT_OBJECT_0);
  ::CloseHandle(release.handle);
}

TEST(PerformanceCounterWindows, CountsForwardAtTheSystemsFrequency) {
  LARGE_INTEGER frequency, first, second;
  ASSERT_TRUE(kernel::QueryPerformanceFrequency(&frequency));
  EXPECT_GT(frequency.QuadPart, 0);
  ASSERT_TRUE(kernel::QueryPerformanceCounter(&first));
  ::Sleep(5);
  ASSERT_TRUE(kernel::QueryPerformanceCounter(&second));
  // The sleep between the readings gives the counter time to move, so the second must be strictly
  // greater.
  EXPECT_GT(second.QuadPart, first.QuadPart);
  EXPECT_FALSE(kernel::QueryPerformanceCounter(nullptr));
  EXPECT_FALSE(kernel::QueryPerformanceFrequency(nullptr));
}

}  // namespace
