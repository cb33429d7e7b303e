# The trace text formatter beside the C library's snprintf, stb_sprintf and {fmt}.
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
tolvane_add_bench(korvil_format_bench SOURCES korvil_format_bench.cpp
  LIBS korvil fmt::fmt PkgConfig::STB)
