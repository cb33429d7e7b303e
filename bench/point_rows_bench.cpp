// The trace-point rows that both systems run, each beside its floor (korvil_floor.h: the bump store
// into a ring and the store through a call and an indirect allocator, whose allocator the
// program's main sets) or spdlog: value points of one and two arguments, on one thread and on
// several, and taken in turn with the bump store; a formatted point beside {fmt} formatting the
// same text on the stack and copying it into a ring, and beside spdlog writing the same message
// to a null sink, on one thread and on 8 (spdlog's sink with a mutex). The programs that hold
// them (korvil_trace_bench on Linux, korvil_point_bench under Wine) attach the buffer and set
// the floors up before any row runs.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "korvil/korvil_trace.h"
#include "korvil_floor.h"

KORVIL_MODULE("tolvane");

namespace {

void FloorOneArgument(benchmark::State& state) {
  int pid = 0;
  static int point;
  for (auto _ : state) {
    floor_store_1(&point, 0, static_cast<std::uint32_t>(pid));
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorOneArgument);
BENCHMARK(FloorOneArgument)
    ->Name("FloorOneArgumentThreads")
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();

// The true floor: the same bytes stored by a bump of the thread's position in a ring, inside
// one library call.
void FloorBumpOneArgument(benchmark::State& state) {
  int pid = 0;
  static int point;
  for (auto _ : state) {
    floor_bump_1(&point, 0, static_cast<std::uint32_t>(pid));
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorBumpOneArgument);
BENCHMARK(FloorBumpOneArgument)
    ->Name("FloorBumpOneArgumentThreads")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

void FloorBumpTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  static int point;
  for (auto _ : state) {
    floor_bump_2(&point, 0, id, id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorBumpTwoArguments);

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
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
// More writer threads than the default ring has segments (256).
#ifndef _WIN32
BENCHMARK(ValuePointOneArgument)
    ->Name("ValuePointOneArgumentManyThreads")
    ->Threads(300)
    ->UseRealTime();
#endif

void ValuePointTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  for (auto _ : state) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d (%u)!", static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ValuePointTwoArguments);

// Two writes of N arguments taken in turn: 512 calls of each in every iteration, which side goes
// first changing from one iteration to the next, each timed on its own by one clock. Both meet
// the same load, so their ratio (reported for each repetition) holds where two benchmarks run
// apart move with whatever else the machine does between them.
constexpr int kCallsInTurn = 512;

// One side's calls: its write inlined into a loop of its own that starts on a cache line, so that
// neither side's speed moves with the code laid out before it.
template <class Write>
[[gnu::noinline, gnu::aligned(64)]] std::uint32_t CallsInTurn(std::uint32_t value, Write write) {
  for (int i = 0; i < kCallsInTurn; ++i) {
    write(value);
    ++value;
  }
  return value;
}

// Each side is a function object, so that its write is inlined into its loop as a caller's would
// be.
template <class Ours, class Peer>
void InTurn(benchmark::State& state, Ours ours, Peer peer) {
  std::uint32_t value = 0;
  const auto run = [&](auto write) { value = CallsInTurn(value, write); };
  double oursNs = 0;
  double peerNs = 0;
  bool peerFirst = false;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    peerFirst ? run(peer) : run(ours);
    const auto middle = std::chrono::steady_clock::now();
    peerFirst ? run(ours) : run(peer);
    const auto end = std::chrono::steady_clock::now();
    const double first = std::chrono::duration<double, std::nano>(middle - start).count();
    const double second = std::chrono::duration<double, std::nano>(end - middle).count();
    oursNs += peerFirst ? second : first;
    peerNs += peerFirst ? first : second;
    peerFirst = !peerFirst;
  }
  state.counters["ours"] =
      benchmark::Counter(oursNs / kCallsInTurn, benchmark::Counter::kAvgIterations);
  state.counters["peer"] =
      benchmark::Counter(peerNs / kCallsInTurn, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = peerNs > 0 ? oursNs / peerNs : 0;
}

// The value point of N arguments.
template <unsigned N>
struct Point {
  void operator()(std::uint32_t value) const {
    if constexpr (N == 1)
      KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", static_cast<int>(value));
    else
      KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d (%u)!", static_cast<int>(value),
                   value);
  }
};

// The bump store of N arguments, with or without the store of its chunk's fill.
template <unsigned N, bool kPublished>
struct BumpStore {
  void operator()(std::uint32_t value) const {
    static int point;
    if constexpr (N == 1)
      (kPublished ? floor_bump_published_1 : floor_bump_1)(&point, 0, value);
    else
      (kPublished ? floor_bump_published_2 : floor_bump_2)(&point, 0, value, value);
  }
};

template <unsigned N>
using BareBumpStore = BumpStore<N, false>;
template <unsigned N>
using PublishedBumpStore = BumpStore<N, true>;

template <class Ours, class Peer>
void TakenInTurn(benchmark::State& state) {
  InTurn(state, Ours{}, Peer{});
}

// The value point beside its floor; beside the floor with its fill's store; and that floor beside
// the bare one: what the one store a reader needs costs, against what the point costs above it.
BENCHMARK_TEMPLATE2(TakenInTurn, Point<1>, BareBumpStore<1>)->Name("ValuePointBesideBumpStore<1>");
BENCHMARK_TEMPLATE2(TakenInTurn, Point<2>, BareBumpStore<2>)->Name("ValuePointBesideBumpStore<2>");
BENCHMARK_TEMPLATE2(TakenInTurn, Point<1>, PublishedBumpStore<1>)
    ->Name("ValuePointBesidePublishedBumpStore<1>");
BENCHMARK_TEMPLATE2(TakenInTurn, Point<2>, PublishedBumpStore<2>)
    ->Name("ValuePointBesidePublishedBumpStore<2>");
BENCHMARK_TEMPLATE2(TakenInTurn, PublishedBumpStore<1>, BareBumpStore<1>)
    ->Name("PublishedBesideBumpStore<1>");
BENCHMARK_TEMPLATE2(TakenInTurn, PublishedBumpStore<2>, BareBumpStore<2>)
    ->Name("PublishedBesideBumpStore<2>");

// A formatted point: the text is built in the process, then written as the entry.
void TextPointTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  for (auto _ : state) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "Can't register process id %d (%u)!", static_cast<int>(id),
                      id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TextPointTwoArguments);
BENCHMARK(TextPointTwoArguments)->Name("TextPointTwoArgumentsThreads")->Threads(8)->UseRealTime();

// Its floor: the same text formatted by {fmt} into a buffer on the stack and copied into an
// entry of the floor's ring, inside one library call.
void FloorFormatTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  static int point;
  for (auto _ : state) {
    floor_format_2(&point, 0, static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorFormatTwoArguments);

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

// Threads sharing one logger need spdlog's sink with a mutex.
void SpdlogNullSinkMtTwoArguments(benchmark::State& state) {
  static const auto logger = [] {
    auto shared = std::make_shared<spdlog::logger>("bench_mt",
                                                   std::make_shared<spdlog::sinks::null_sink_mt>());
    shared->set_level(spdlog::level::info);
    return shared;
  }();
  unsigned id = 0;
  for (auto _ : state) {
    logger->error("Can't register process id {} ({})!", static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogNullSinkMtTwoArguments)->Threads(8)->UseRealTime();

}  // namespace
