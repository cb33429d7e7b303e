# The trace text formatter beside the C library's snprintf and {fmt}.
find_package(fmt REQUIRED)
tolvane_add_bench(korvil_format_bench SOURCES korvil_format_bench.cpp LIBS korvil fmt::fmt)
