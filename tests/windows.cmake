# The Windows build's suite. Every program runs under Wine (the toolchain's emulator,
# scripts/wine-run.sh), test discovery included.

# A program that starts a thread and then crashes must fail its test: with Wine's crash
# debugger in place such a process can exit 0, and every crash in the suite would pass unseen.
add_executable(windows_crash_probe windows/crash_probe.cpp)
target_link_libraries(windows_crash_probe PRIVATE tolvane_warnings)
add_test(NAME windows_a_crash_fails_its_test COMMAND windows_crash_probe)
set_tests_properties(windows_a_crash_fails_its_test PROPERTIES WILL_FAIL TRUE LABELS windows)

add_subdirectory(support)
add_subdirectory(kernel)
add_subdirectory(halvek)
add_subdirectory(brunsel)
add_subdirectory(tolvane)
add_subdirectory(korvil_format)
add_subdirectory(korvil_instance)
add_subdirectory(korvil_trace)
add_subdirectory(korvil_shared)
add_subdirectory(trace_files)

# A host of our own, built against the installed headers and import libraries only.
add_test(NAME windows_host_against_the_installed_package
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/host_test.sh ${CMAKE_BINARY_DIR}
          ${PROJECT_SOURCE_DIR})
set_tests_properties(windows_host_against_the_installed_package PROPERTIES LABELS package)

# tolvane.exe as the install ships it: its commands, the demo on its built-in samples, and the
# commands that need a shared trace buffer. The demo writes where the library keeps a
# controller's files in Wine's prefix, which no other test may touch meanwhile.
add_test(NAME windows_tolvane_exe
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/cli_test.sh ${CMAKE_BINARY_DIR}
          ${PROJECT_SOURCE_DIR})
set_tests_properties(windows_tolvane_exe PROPERTIES LABELS "tools;windows" RUN_SERIAL TRUE)
