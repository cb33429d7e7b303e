// Cost of a trace point: closed gate, one and two raw arguments into the attached buffer, and
// the same message through spdlog to a null sink; then 8 threads writing at once.
//
//   korvil_trace_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>

#include "korvil/korvil_state.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"

KORVIL_MODULE("tolvane");

namespace {

// Points of level "1" stay behind the gate of a module at INF.
void GateClosed(benchmark::State& state) {
  int pid = 0;
  for (auto _ : state) {
    KORVIL_TRACE(KORVIL_LEVEL_1, "Can't register process id %d!", pid);
    ++pid;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(GateClosed);

void ValuePointOneArgument(benchmark::State& state) {
  int pid = 0;
  for (auto _ : state) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", pid);
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ValuePointOneArgument);
BENCHMARK(ValuePointOneArgument)
    ->Name("ValuePointOneArgumentThreads")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

void ValuePointTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  for (auto _ : state) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d (%u)!", static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ValuePointTwoArguments);

// The peer: a logger at level info writing to a sink that drops everything, so what is measured
// is the level check, the formatting and the hand-over to the sink.
std::shared_ptr<spdlog::logger> NullSinkLogger() {
  auto logger =
      std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_st>());
  logger->set_level(spdlog::level::info);
  return logger;
}

void SpdlogNullSink(benchmark::State& state) {
  const auto logger = NullSinkLogger();
  int pid = 0;
  for (auto _ : state) {
    logger->error("Can't register process id {}!", pid);
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogNullSink);

void SpdlogNullSinkTwoArguments(benchmark::State& state) {
  const auto logger = NullSinkLogger();
  unsigned id = 0;
  for (auto _ : state) {
    logger->error("Can't register process id {} ({})!", static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogNullSinkTwoArguments);

}  // namespace

int main(int argc, char** argv) {
  // The default buffer (16 MiB of ring) wraps during a run: what it overwrites is counted.
  if (!korvil_attach::Attach()) {
    std::fprintf(stderr, "could not attach a trace buffer\n");
    return 1;
  }
  // Register the module, so that its gate reads the label's level (INF).
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "benchmark start");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto counts = korvil_attach::Counts();
  std::fprintf(stderr, "entries overwritten %llu, refused %llu\n",
               static_cast<unsigned long long>(counts.overwritten),
               static_cast<unsigned long long>(counts.refused));
  return 0;
}
