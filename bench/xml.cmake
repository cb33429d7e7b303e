# Command documents: distribution and the command list beside a bare Xerces-C DOM parse.
tolvane_add_bench(xml_command_bench
  SOURCES xml_command_bench.cpp
  LIBS tolvane halvek kernel XercesC::XercesC)
# The listener that does nothing is the test suites' own.
target_include_directories(xml_command_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/include)
