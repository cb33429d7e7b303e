// Starts a thread, then crashes: the test that runs this must see the crash as a failure.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

int main() {
  std::atomic<bool> stop{false};
  std::thread worker([&stop] {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::puts("crashing");
  std::fflush(stdout);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  stop = true;
  worker.join();
  return 0;
}
