# Debian packages of the install tree, one per install component (cmake/Install.cmake):
#   libtolvane0     runtime  the shared libraries (Section libs, shlibs and the ldconfig trigger)
#   libtolvane-dev  dev      headers, development links, CMake package, pkg-config files
#   tolvane         tools    the program, its samples, manual page and bash completion
# `make package` builds them in build/package (prefix /usr), `make package-test` installs them
# in a throwaway root and builds the example host against them.
set(TOLVANE_DEB_CONTACT "tolvane developers <tolvane-dev@example.org>")
set(tolvane_deb_names runtime libtolvane0 dev libtolvane-dev tools tolvane)

# Each package carries its copyright file and changelog, as Debian wants them; these rules
# belong to the component installs that CPack makes and stay out of a plain `cmake --install`.
set(tolvane_changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/debian)
execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
  OUTPUT_FILE ${tolvane_changelog} RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the package changelog")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
set(pairs ${tolvane_deb_names})
while(pairs)
  list(POP_FRONT pairs component package)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${tolvane_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "tolvane developers")
set(CPACK_PACKAGE_CONTACT "${TOLVANE_DEB_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/debs)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Dependencies: dpkg-shlibdeps for the system's libraries; the packages' own, exactly this
# version, from the components' dependencies. dpkg-shlibdeps looks for our libraries in the
# build tree, where the component being packaged does not hold them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
foreach(library tolvane halvek brunsel korvil korvil_attach)
  get_target_property(folder ${library} BINARY_DIR)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${folder})
endforeach()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "utility library of a virtual CNC controller's host processes
The shared libraries that the host processes of a virtual CNC controller
load: libtolvane (paths, the NCU configuration and its named semaphores
and shared memories, command documents, working directories, process start
and shutdown), its sibling utility and shared-memory libraries libhalvek
and libbrunsel, the binary trace facility libkorvil, and its attach step
libkorvil_attach, which traces a host it is loaded into (LD_PRELOAD).")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# What the headers include and the CMake package and pkg-config files ask for.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libxerces-c-dev, libboost-filesystem-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "utility library of a virtual CNC controller's host processes - development files
The headers of libtolvane, libhalvek, libbrunsel, libkorvil and
libkorvil_attach, their development links, a CMake package
(find_package(tolvane)) and a pkg-config file per library, for building a
host against the libraries.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "command-line program of a virtual CNC controller's host library
tolvane calls the controller's utility library the way a host process
does: it prints the paths the library resolves, reads NCU configurations
and opens or creates the semaphores and shared memories they name,
distributes command documents, finds the processes that run an executable
or hold a file, removes working directories, and watches, steers, saves
and exports the shared trace buffers. With sample files, a manual page and
a bash completion.")

include(CPack)
