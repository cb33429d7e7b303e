# What a Windows host gets: the DLLs and the runtime DLLs they need in bin/, the import libraries
# in lib/, the public headers in include/ (the kernel layer's type headers under
# include/tolvane/platform, as on POSIX), and the CMake package (find_package(tolvane), built with
# the same toolchain). Hosts are built with that toolchain against these.
include(CMakePackageConfigHelpers)

# The attach step is a static library here (with the kernel layer it needs): a host that links it
# attaches from TOLVANE_TRACE before its main.
install(TARGETS tolvane halvek brunsel korvil korvil_attach kernel kernel_types
  EXPORT tolvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${TOLVANE_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY
  backend/components/tolvane/include/
  platform/halvek/include/
  platform/brunsel/include/
  diag_sw/korvil/include/
  diag_sw/korvil_lib/include/
  diag_sw/korvil_attach/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES platform/kernel/include/kernel/windows_types.h
              platform/kernel/include/kernel/sync_types.h
              platform/kernel/include/kernel/dll_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvane/platform/kernel)
install(EXPORT tolvaneTargets NAMESPACE tolvane:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tolvane)
configure_package_config_file(cmake/tolvaneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tolvane)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tolvane)
