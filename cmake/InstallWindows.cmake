# What a Windows host gets: the DLLs and the runtime DLLs they need in bin/, the import libraries
# in lib/, the public headers in include/ (the kernel layer's type headers under
# include/tolvane/platform, as on POSIX). Hosts are built with the same toolchain against these.
install(TARGETS tolvane halvek brunsel
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${TOLVANE_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY
  backend/components/tolvane/include/
  platform/halvek/include/
  platform/brunsel/include/
  diag_sw/korvil/include/
  diag_sw/korvil_lib/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES platform/kernel/include/kernel/windows_types.h
              platform/kernel/include/kernel/sync_types.h
              platform/kernel/include/kernel/dll_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvane/platform/kernel)
