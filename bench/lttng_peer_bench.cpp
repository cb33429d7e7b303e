// The LTTng-UST peer of the trace points: a tracepoint no session enables (beside the closed
// gate), and enabled one- and two-argument tracepoints writing to an in-memory ring in overwrite
// mode (beside the value points). The enabled ones need a session daemon that the benchmark
// script starts; without one, or without LTTng-UST at build time, they report "not available".
#include <benchmark/benchmark.h>

#ifdef TOLVANE_BENCH_LTTNG
#include "lttng_points.h"
#endif

namespace {

#ifdef TOLVANE_BENCH_LTTNG
void LttngDisabled(benchmark::State& state) {
  if (lttng_ust_tracepoint_enabled(tolvane_bench, never_enabled))
    state.SkipWithError("not available: the point is enabled");
  int pid = 0;
  for (auto _ : state) {
    lttng_ust_tracepoint(tolvane_bench, never_enabled, pid);
    ++pid;
    benchmark::ClobberMemory();
  }
}

void LttngEnabledOneArgument(benchmark::State& state) {
  if (!lttng_ust_tracepoint_enabled(tolvane_bench, one_argument))
    state.SkipWithError("not available: no LTTng session daemon enabled the point");
  int pid = 0;
  for (auto _ : state) {
    lttng_ust_tracepoint(tolvane_bench, one_argument, pid);
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}

void LttngEnabledTwoArguments(benchmark::State& state) {
  if (!lttng_ust_tracepoint_enabled(tolvane_bench, two_arguments))
    state.SkipWithError("not available: no LTTng session daemon enabled the point");
  unsigned id = 0;
  for (auto _ : state) {
    lttng_ust_tracepoint(tolvane_bench, two_arguments, static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
#else
void NotBuilt(benchmark::State& state) {
  state.SkipWithError("not available: built without LTTng-UST");
  for (auto _ : state) {
  }
}
const auto LttngDisabled = NotBuilt;
const auto LttngEnabledOneArgument = NotBuilt;
const auto LttngEnabledTwoArguments = NotBuilt;
#endif

}  // namespace

BENCHMARK(LttngDisabled);
BENCHMARK(LttngEnabledOneArgument);
BENCHMARK(LttngEnabledOneArgument)
    ->Name("LttngEnabledOneArgumentThreads")
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(LttngEnabledTwoArguments);
