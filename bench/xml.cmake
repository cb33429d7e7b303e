# Command documents: distribution and the command list beside a bare Xerces-C DOM parse.
tolvane_add_bench(xml_command_bench
  SOURCES xml_command_bench.cpp
  LIBS tolvane halvek kernel XercesC::XercesC)
