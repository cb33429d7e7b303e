# The NCU configuration reader beside Boost.PropertyTree's INI parser and libinih; the lock
# object beside bare sem_wait/sem_post; the shared-memory creator's open beside bare
# shm_open + mmap.
find_package(PkgConfig REQUIRED)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih INIReader)
tolvane_add_bench(ncu_config_bench
  SOURCES ncu_config_bench.cpp
  LIBS tolvane halvek Boost::headers PkgConfig::INIH)
tolvane_add_bench(ipc_lock_bench SOURCES ipc_lock_bench.cpp LIBS halvek)
tolvane_add_bench(shm_open_bench SOURCES shm_open_bench.cpp LIBS tolvane brunsel halvek)
