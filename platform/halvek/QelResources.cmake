# qel_add_resources(<target> <id> <file> [<id> <file>...])
# Gives a module (a shared library or executable) a resource table that CQelResourceLoadHelper
# reads: each file's bytes become the resource of that id. The table's source is made at
# configure time, and made again when a file changes.
#
# On Windows the resources are the module's own resource section: a .rc file of RCDATA entries,
# compiled by the resource compiler (windres), which CQelResourceLoadHelper reads with
# FindResourceW.
function(qel_add_resources target)
  set(args ${ARGN})
  if(WIN32)
    _qel_add_windows_resources(${target} ${args})
    return()
  endif()
  list(LENGTH args count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "qel_add_resources: expected <target> followed by <id> <file> pairs")
  endif()
  set(arrays "")
  set(entries "")
  set(index 0)
  while(index LESS count)
    list(GET args ${index} id)
    math(EXPR next "${index} + 1")
    list(GET args ${next} file)
    get_filename_component(file "${file}" ABSOLUTE)
    if(NOT id MATCHES "^[0-9]+$")
      message(FATAL_ERROR "qel_add_resources: resource id '${id}' is not a number")
    endif()
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND arrays "const char kResource${id}[] = {${bytes} '\\0'};\n")
    string(APPEND entries "    {${id}u, kResource${id}, ${size}u},\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    math(EXPR index "${index} + 2")
  endwhile()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT
"// Made by qel_add_resources from the module's resource files; not to be edited.
#include \"halvek/QelResourceTable.h\"

namespace {
${arrays}
const QelResourceEntry kEntries[] = {
${entries}};
}  // namespace

QEL_RESOURCE_TABLE(kEntries);
" @ONLY)
  target_sources(${target} PRIVATE "${source}")
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:halvek,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

function(_qel_add_windows_resources target)
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "qel_add_resources: expected <target> followed by <id> <file> pairs")
  endif()
  set(entries "")
  set(index 0)
  while(index LESS count)
    list(GET args ${index} id)
    math(EXPR next "${index} + 1")
    list(GET args ${next} file)
    get_filename_component(file "${file}" ABSOLUTE)
    if(NOT id MATCHES "^[0-9]+$" OR id GREATER 65535)
      message(FATAL_ERROR "qel_add_resources: resource id '${id}' is no number up to 65535")
    endif()
    string(APPEND entries "${id} RCDATA \"${file}\"\n")
    set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc" APPEND PROPERTY
                 OBJECT_DEPENDS "${file}")
    math(EXPR index "${index} + 2")
  endwhile()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
  file(CONFIGURE OUTPUT "${source}" CONTENT
"// Made by qel_add_resources from the module's resource files; not to be edited.
${entries}" @ONLY)
  target_sources(${target} PRIVATE "${source}")
endfunction()
