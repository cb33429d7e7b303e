# Writes OUTPUT, a source file that holds the samples as string constants.
file(READ ${SAMPLES}/NCUConfig.ini ncu_config)
file(READ ${SAMPLES}/commands.xml commands_xml)
file(WRITE ${OUTPUT}.tmp
  "// Made by tools/embed_samples.cmake from tools/tolvane/samples/.\n"
  "#include \"demo/samples.h\"\n\n"
  "namespace tolvane_cli {\n\n"
  "const char kSampleNcuConfig[] = R\"tolvane_sample(${ncu_config})tolvane_sample\";\n\n"
  "const char kSampleCommandsXml[] = R\"tolvane_sample(${commands_xml})tolvane_sample\";\n\n"
  "}  // namespace tolvane_cli\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
