# Installed targets and a package configuration, so another CMake project can
# find_package(tolvane) and link tolvane::tolvane. Only what hosts need: the three shared
# libraries, their public headers and the Windows type header those include; the static
# platform layer stays inside the libraries.
include(CMakePackageConfigHelpers)

install(TARGETS tolvane halvek brunsel korvil kernel_types
  EXPORT tolvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY
  backend/components/tolvane/include/
  platform/halvek/include/
  platform/brunsel/include/
  diag_sw/korvil/include/
  diag_sw/korvil_lib/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES platform/kernel/include/kernel/windows_types.h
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
