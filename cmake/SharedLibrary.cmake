# tolvane_add_shared_library(<name>
#   SOURCES <source>...
#   VERSION_SCRIPT <map file>     what the library exports, as a linker version script
#   EXPORTS <pattern>             the names it exports, for check_exports.sh ('CVC|IVC')
#   [NEEDS <library>...]          linked privately and kept as dependencies (DT_NEEDED) even
#                                 when nothing references them yet, for their load order
#   [LABELS <label>...])          labels of the export check
#
# One of our shared libraries, target <name> with the alias tolvane::<name>: versioned with the
# project, hidden symbols but for the version script's, relinked when the script changes, every
# symbol resolved at link time, our warnings kept private; installed, it finds the libraries it
# needs in its own folder. With the tests on, a test
# `<name>_exports_only_its_interface` checks that its dynamic symbol table holds nothing but
# the names the pattern allows. Include folders and link libraries are the caller's.
function(tolvane_add_shared_library name)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT;EXPORTS" "SOURCES;NEEDS;LABELS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_VERSION_SCRIPT OR NOT ARG_EXPORTS)
    message(FATAL_ERROR "tolvane_add_shared_library(${name}): SOURCES, VERSION_SCRIPT and EXPORTS are needed")
  endif()
  get_filename_component(script "${ARG_VERSION_SCRIPT}" ABSOLUTE)
  add_library(${name} SHARED ${ARG_SOURCES})
  add_library(tolvane::${name} ALIAS ${name})
  target_link_libraries(${name} PRIVATE tolvane_warnings)
  # The library's export header marks its interface as exported while it is built (imported
  # by everyone else).
  string(TOUPPER "${name}" upper)
  target_compile_definitions(${name} PRIVATE TOLVANE_BUILDING_${upper})
  if(WIN32)
    # A DLL exports what its interface marks dllexport, nothing else; it is named as the
    # system's loader and the hosts know it (name.dll beside libname.dll.a, its import library).
    set_target_properties(${name} PROPERTIES PREFIX "")
    if(TOLVANE_BUILD_TESTS)
      add_test(NAME ${name}_exports_only_its_interface
        COMMAND bash ${PROJECT_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:${name}>
                "${ARG_EXPORTS}")
      if(ARG_LABELS)
        set_tests_properties(${name}_exports_only_its_interface PROPERTIES LABELS "${ARG_LABELS}")
      endif()
    endif()
    return()
  endif()
  foreach(needed IN LISTS ARG_NEEDS)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:TOLVANE_KEEP_NEEDED,${needed}>")
  endforeach()
  target_link_options(${name} PRIVATE "LINKER:--version-script=${script}")
  # Under clang's sanitizers the runtime lives in the executable, so a library leaves its
  # symbols unresolved.
  if(NOT TOLVANE_SANITIZE STREQUAL "fuzzer")
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS "${script}")
  if(TOLVANE_BUILD_TESTS)
    add_test(NAME ${name}_exports_only_its_interface
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:${name}>
              "${ARG_EXPORTS}")
    if(ARG_LABELS)
      set_tests_properties(${name}_exports_only_its_interface PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endif()
endfunction()

# A library linked with this feature (NEEDS above) stays a dependency even when the linker drops
# the libraries that nothing references (--as-needed, the default of some distributions).
set(CMAKE_LINK_LIBRARY_USING_TOLVANE_KEEP_NEEDED
    "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_TOLVANE_KEEP_NEEDED_SUPPORTED TRUE)
