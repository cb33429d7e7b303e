# Installed targets and a package configuration, so another CMake project can
# find_package(tolvane) and link tolvane::tolvane. Only what hosts need: the shared libraries
# (the attach step's among them, for hosts that attach or are traced by preloading it), their
# public headers and the Windows type header those include; the static platform layer stays
# inside the libraries. Every rule names its component, which the Debian packages follow
# (cmake/Packaging.cmake): runtime (the shared libraries), dev (headers, the libraries'
# development links, the CMake package, the pkg-config files) and tools (the program, its
# samples, manual page and completion).
include(CMakePackageConfigHelpers)

install(TARGETS tolvane halvek brunsel korvil korvil_attach kernel_types
  EXPORT tolvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY
  backend/components/tolvane/include/
  platform/halvek/include/
  platform/brunsel/include/
  diag_sw/korvil/include/
  diag_sw/korvil_lib/include/
  diag_sw/korvil_attach/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES platform/kernel/include/kernel/windows_types.h
              platform/kernel/include/kernel/sync_types.h
              platform/kernel/include/kernel/dll_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvane/platform/kernel COMPONENT dev)
install(EXPORT tolvaneTargets NAMESPACE tolvane:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tolvane
  COMPONENT dev)

# The installed program finds the libraries beside it in the prefix, wherever the prefix is moved.
if(TARGET tolvane_cli)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(TOLVANE_PROGRAM_RPATH "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH TOLVANE_PROGRAM_RPATH "/prefix/${CMAKE_INSTALL_BINDIR}"
         "/prefix/${CMAKE_INSTALL_LIBDIR}")
    set(TOLVANE_PROGRAM_RPATH "$ORIGIN/${TOLVANE_PROGRAM_RPATH}")
  endif()
  set_target_properties(tolvane_cli PROPERTIES INSTALL_RPATH "${TOLVANE_PROGRAM_RPATH}")
endif()

configure_package_config_file(cmake/tolvaneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tolvane)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tolvane COMPONENT dev)

include(${PROJECT_SOURCE_DIR}/cmake/PkgConfig.cmake)
tolvane_pkg_config(korvil "the binary trace facility of the controller library" LIBS -pthread)
# The attach step, for a host that attaches by itself or is traced by preloading it.
tolvane_pkg_config(korvil-attach "the attach step of the binary trace facility, for hosts"
  LIBRARY korvil_attach REQUIRES korvil halvek)
tolvane_pkg_config(halvek "utility services of the controller library"
  REQUIRES xerces-c LIBS -lboost_filesystem)
tolvane_pkg_config(brunsel "shared-memory sections of the controller library" REQUIRES halvek)
# The trace facility is loaded with the library, and a host's own objects refer to it as soon
# as they write a trace point (the point macros are inline): public, so that --libs names it.
tolvane_pkg_config(tolvane "the utility library of a virtual CNC controller's host processes"
  REQUIRES halvek brunsel korvil)
