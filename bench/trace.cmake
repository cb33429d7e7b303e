# The trace facility's emit paths beside their floor (the same bytes stored through a library
# call and an indirect allocator call) and spdlog writing the same message to a null sink.
find_package(spdlog REQUIRED)
add_library(korvil_bench_floor SHARED korvil_floor.cpp)
target_link_libraries(korvil_bench_floor PRIVATE tolvane_warnings)
tolvane_add_bench(korvil_trace_bench
  SOURCES korvil_trace_bench.cpp
  LIBS korvil korvil_attach korvil_bench_floor spdlog::spdlog)

# The shared trace buffer beside the private one; the viewer's decoder beside grep.
tolvane_add_bench(korvil_shared_bench
  SOURCES korvil_shared_bench.cpp
  LIBS korvil korvil_attach)
