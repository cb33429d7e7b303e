# What a Windows host gets: the DLLs and the runtime DLLs they need in bin/, the import libraries
# and the attach step's static library (with the kernel layer's) in lib/, the public headers in include/ (the kernel
# layer's type headers under include/tolvane/platform, as on POSIX), the CMake package
# (find_package(tolvane), built with the same toolchain) and the pkg-config files (for the cross
# pkg-config, i686-w64-mingw32-pkg-config). Hosts are built with that toolchain against these.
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

# The same pkg-config files as on POSIX, each with `bindir`, where the DLLs a host ships lie.
# `-l<name>` finds the import library lib<name>.dll.a. The trace facility is part of tolvane.dll
# here, so korvil names that; halvek.dll holds Boost.Filesystem, whose static libraries a host
# that calls it itself links too, as the POSIX file names the shared one.
include(${PROJECT_SOURCE_DIR}/cmake/PkgConfig.cmake)
set(pc_bindir "bindir=\${prefix}/${CMAKE_INSTALL_BINDIR}")
tolvane_pkg_config(korvil "the binary trace facility of the controller library (in tolvane.dll)"
  LIBRARY tolvane VARIABLES ${pc_bindir})
# The attach step links the kernel layer's static library, and its on-load object is kept, as
# the CMake target's link option keeps it, so that the host attaches from TOLVANE_TRACE.
tolvane_pkg_config(korvil-attach "the attach step of the binary trace facility, for hosts"
  LIBRARY korvil_attach REQUIRES korvil halvek
  LIBS -Wl,-u,_korvil_attach_on_load -lkernel -pthread VARIABLES ${pc_bindir})
tolvane_pkg_config(halvek "utility services of the controller library"
  REQUIRES xerces-c LIBS -lboost_filesystem -lboost_system VARIABLES ${pc_bindir})
tolvane_pkg_config(brunsel "shared-memory sections of the controller library" REQUIRES halvek
  VARIABLES ${pc_bindir})
tolvane_pkg_config(tolvane "the utility library of a virtual CNC controller's host processes"
  REQUIRES halvek brunsel korvil VARIABLES ${pc_bindir})
