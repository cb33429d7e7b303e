# The trace capture of the Windows suite: the attach step's private buffer and the reader, and a
# case run in a process of its own through CreateProcessW.
add_library(tolvane_test_support STATIC trace_capture.cpp windows/own_process.cpp
  windows/system_thread.cpp)
target_include_directories(tolvane_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(tolvane_test_support PUBLIC korvil_attach GTest::gtest PRIVATE tolvane_warnings)
