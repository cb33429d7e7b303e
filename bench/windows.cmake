# The rows of the Windows build, under Wine: distribution beside the bare parse, and the value and
# formatted points beside their floors and spdlog, on one thread and on several. {fmt} and spdlog
# are header-only here (their headers linked into the dependency folder by the bootstrap's bench
# step).
include(xml.cmake)
add_library(korvil_bench_floor SHARED korvil_floor.cpp)
target_compile_definitions(korvil_bench_floor PRIVATE FMT_HEADER_ONLY)
target_include_directories(korvil_bench_floor SYSTEM PRIVATE ${TOLVANE_WINDOWS_DEPS}/include)
target_link_libraries(korvil_bench_floor PRIVATE korvil tolvane_warnings)
# The floors reach their thread's block as the facility does (windows/thread_slot.h), with its own
# read of a system slot (korvil_internal/korvil_native_slot.h).
set(KORVIL_INTERNAL_INCLUDE ${PROJECT_SOURCE_DIR}/diag_sw/internal/include)
target_include_directories(korvil_bench_floor PRIVATE ${KORVIL_INTERNAL_INCLUDE})
tolvane_add_bench(korvil_point_bench
  SOURCES windows/korvil_point_bench.cpp point_rows_bench.cpp formatted_threads_bench.cpp
  LIBS korvil korvil_attach korvil_bench_floor)
target_include_directories(korvil_point_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${KORVIL_INTERNAL_INCLUDE})
target_include_directories(korvil_point_bench SYSTEM PRIVATE ${TOLVANE_WINDOWS_DEPS}/include)
target_compile_definitions(korvil_point_bench PRIVATE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY)
