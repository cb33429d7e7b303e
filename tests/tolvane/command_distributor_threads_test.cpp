/*
 * Lets several threads distribute documents of their own at the same time, each through its own
 * distributor and listener, and checks the recorded calls once the threads have been joined.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "recording_listener.h"
#include "tolvane/vcperformcommanddistributor.h"

namespace {

// Distributions on different threads share nothing but the parser's platform and the trace
// facility: each thread's listener sees exactly its own commands, in its order.
TEST(CommandDistributorThreads, ThreadsDistributeSideBySide) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  // Created at full size and not resized later, so the element addresses the threads use stay
  // valid. Each thread writes to its own element only, which is why no lock is needed.
  std::vector<tolvane::test::RecordingListener> listeners(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &listeners] {
      const std::wstring document =
          L"<commands><command name=\"SetTimeout\" parameterCount=\"1\" parameter1=\"" +
          std::to_wstring(t) + L"\"/><command name=\"UploadToolData\" parameterCount=\"1\" " +
          L"parameter1=\"T" + std::to_wstring(t) + L"\"/></commands>";
      CVCPerformCommandDistributor distributor(&listeners[t]);
      for (int i = 0; i < kRounds; ++i)
        EXPECT_TRUE(distributor.DistributeCommand(document.c_str()));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    // Two commands in each of 40 rounds make 80 calls, from the timeout at index 0 to the upload
    // at index 79.
    ASSERT_EQ(listeners[t].calls.size(), 2u * kRounds);
    EXPECT_EQ(listeners[t].calls[0], "SetTimeout(" + std::to_string(t) + ")");
    EXPECT_EQ(listeners[t].calls[2 * kRounds - 1], "UploadToolData(T" + std::to_string(t) + ")");
  }
}

}  // namespace
