# The shared trace buffer on Windows: the probe joins and writes, the test makes, watches and
# refuses. The test reaches into the attach step's Windows sources for the owner-only descriptor
# its own objects are made with.
add_executable(korvil_shared_windows_probe windows/shared_probe.cpp)
target_link_libraries(korvil_shared_windows_probe PRIVATE korvil korvil_attach tolvane_warnings)

tolvane_add_test(korvil_shared_windows_test
  SOURCES windows/korvil_shared_windows_test.cpp
  LIBS korvil korvil_attach kernel tolvane_test_support
  LABELS korvil_trace)
target_include_directories(korvil_shared_windows_test PRIVATE
  ${PROJECT_SOURCE_DIR}/diag_sw/korvil_attach/src)
add_dependencies(korvil_shared_windows_test korvil_shared_windows_probe)
