# A pkg-config file per public library, relocatable: each finds the prefix from where it lies.
# The Windows type header sits under include/tolvane/platform, so every one adds that folder.
# VARIABLES: more lines of variables (`name=value`, in terms of ${prefix}).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PC_TO_PREFIX "")
  message(WARNING "an absolute CMAKE_INSTALL_LIBDIR makes the pkg-config files not relocatable")
else()
  string(REGEX REPLACE "[^/]+" ".." PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
function(tolvane_pkg_config name description)
  cmake_parse_arguments(PC "" "LIBRARY" "REQUIRES;REQUIRES_PRIVATE;LIBS;VARIABLES" ${ARGN})
  set(PC_NAME ${name})
  if(NOT PC_LIBRARY)
    set(PC_LIBRARY ${name})
  endif()
  set(PC_DESCRIPTION "${description}")
  list(JOIN PC_REQUIRES " " PC_REQUIRES)
  list(JOIN PC_REQUIRES_PRIVATE " " PC_REQUIRES_PRIVATE)
  list(JOIN PC_LIBS " " PC_LIBS)
  list(JOIN PC_VARIABLES "\n" PC_VARIABLES)
  if(PC_VARIABLES)
    string(APPEND PC_VARIABLES "\n")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(PC_TO_PREFIX "${CMAKE_INSTALL_PREFIX}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${name}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endfunction()

