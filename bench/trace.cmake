# The trace facility's emit paths beside their floor (the same bytes stored through a library
# call and an indirect allocator call), spdlog writing the same message to a null sink, and
# LTTng-UST's tracepoints where its development package is installed.
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LTTNG_UST IMPORTED_TARGET lttng-ust)
add_library(korvil_bench_floor SHARED korvil_floor.cpp)
target_link_libraries(korvil_bench_floor PRIVATE korvil fmt::fmt tolvane_warnings)
tolvane_add_bench(korvil_trace_bench
  SOURCES korvil_trace_bench.cpp point_rows_bench.cpp lttng_peer_bench.cpp formatted_threads_bench.cpp
  LIBS korvil korvil_attach korvil_bench_floor spdlog::spdlog)
if(LTTNG_UST_FOUND)
  # The probes are the peer's generated code, built without this project's warning set.
  add_library(korvil_bench_lttng_points STATIC lttng_points.cpp)
  target_include_directories(korvil_bench_lttng_points PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(korvil_bench_lttng_points PUBLIC PkgConfig::LTTNG_UST ${CMAKE_DL_LIBS})
  target_link_libraries(korvil_trace_bench PRIVATE korvil_bench_lttng_points)
  target_compile_definitions(korvil_trace_bench PRIVATE TOLVANE_BENCH_LTTNG)
endif()

# The shared trace buffer beside the private one; the viewer's decoder beside grep.
tolvane_add_bench(korvil_shared_bench
  SOURCES korvil_shared_bench.cpp
  LIBS korvil korvil_attach)

# The viewer's programs beside babeltrace2 on the same events (the CTF export of the trace).
find_program(BABELTRACE2_PROGRAM babeltrace2)
if(NOT BABELTRACE2_PROGRAM)
  set(BABELTRACE2_PROGRAM "")
endif()
tolvane_add_bench(korvil_viewer_bench
  SOURCES korvil_viewer_bench.cpp
  LIBS korvil korvil_attach)
target_compile_definitions(korvil_viewer_bench PRIVATE TOLVANE_CLI="$<TARGET_FILE:tolvane_cli>"
  BABELTRACE2="${BABELTRACE2_PROGRAM}")
add_dependencies(korvil_viewer_bench tolvane_cli)
