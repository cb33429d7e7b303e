// Taking and giving back a named semaphore without contention: the lock object (a virtual call
// each way, an unbounded wait) beside bare sem_wait/sem_post on the same semaphore.
//
//   ipc_lock_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "halvek/QelSemaphoreObject.h"

namespace {

std::wstring BenchName() {
  const std::string name = "tolvane-bench-lock-" + std::to_string(getpid());
  return std::wstring(name.begin(), name.end());
}

void LockObjectLockUnlock(benchmark::State& state) {
  const std::unique_ptr<IQelLockObject> lock =
      std::make_unique<CQelSemaphoreObject>(1, 1, BenchName());
  if (!lock->IsValid()) state.SkipWithError("no semaphore");
  for (auto _ : state) {
    lock->Lock(QEL_INFINITE);
    lock->Unlock();
  }
}
BENCHMARK(LockObjectLockUnlock);

void LockObjectTryLockUnlock(benchmark::State& state) {
  const std::unique_ptr<IQelLockObject> lock =
      std::make_unique<CQelSemaphoreObject>(1, 1, BenchName());
  for (auto _ : state) {
    lock->Lock(0);
    lock->Unlock();
  }
}
BENCHMARK(LockObjectTryLockUnlock);

// The same object called as its own class: what the interface's virtual call adds.
void SemaphoreObjectDirect(benchmark::State& state) {
  CQelSemaphoreObject lock(1, 1, BenchName());
  for (auto _ : state) {
    lock.Lock(QEL_INFINITE);
    lock.Unlock();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(SemaphoreObjectDirect);

// The floor: the same kind of semaphore, the same calls, nothing around them.
void BareSemWaitPost(benchmark::State& state) {
  const CQelSemaphoreObject owner(1, 1, BenchName());  // makes and removes the name
  const std::wstring wide = BenchName();
  const std::string name = "/" + std::string(wide.begin(), wide.end());
  sem_t* semaphore = sem_open(name.c_str(), 0);
  if (semaphore == SEM_FAILED) state.SkipWithError("no semaphore");
  for (auto _ : state) {
    sem_wait(semaphore);
    sem_post(semaphore);
  }
  sem_close(semaphore);
}
BENCHMARK(BareSemWaitPost);

}  // namespace

BENCHMARK_MAIN();
