# The trace facility's emit paths beside spdlog writing the same message to a null sink.
find_package(spdlog REQUIRED)
tolvane_add_bench(korvil_trace_bench
  SOURCES korvil_trace_bench.cpp
  LIBS korvil korvil_attach spdlog::spdlog)
