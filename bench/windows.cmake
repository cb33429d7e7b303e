# The rows of the Windows build, under Wine: distribution beside the bare parse, and the value and
# formatted points beside their floors and spdlog, on one thread and on several. {fmt} and spdlog
# are header-only here (their headers linked into the dependency folder by the bootstrap's bench
# step).
include(xml.cmake)
add_library(korvil_bench_floor SHARED korvil_floor.cpp)
target_compile_definitions(korvil_bench_floor PRIVATE FMT_HEADER_ONLY)
target_include_directories(korvil_bench_floor SYSTEM PRIVATE ${TOLVANE_WINDOWS_DEPS}/include)
target_link_libraries(korvil_bench_floor PRIVATE korvil tolvane_warnings)
tolvane_add_bench(korvil_point_bench
  SOURCES windows/korvil_point_bench.cpp point_rows_bench.cpp formatted_threads_bench.cpp
  LIBS korvil korvil_attach korvil_bench_floor)
target_include_directories(korvil_point_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(korvil_point_bench SYSTEM PRIVATE ${TOLVANE_WINDOWS_DEPS}/include)
target_compile_definitions(korvil_point_bench PRIVATE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY)
