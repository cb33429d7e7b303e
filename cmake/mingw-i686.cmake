# Cross build for 32-bit Windows: mingw-w64's i686 compilers of the posix flavour (the win32
# flavour of GCC 12 has no std::thread, std::mutex or std::condition_variable), Wine to run what
# is built. The dependencies (Xerces-C, Boost.Filesystem/System, GoogleTest) come from the cache
# folder that scripts/bootstrap-windows.sh fills; nothing of the build machine's own libraries
# or headers is ever looked at.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TOLVANE_MINGW_HOST i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVANE_MINGW_HOST}-windres)

# The same folder as the bootstrap's.
if(DEFINED ENV{TOLVANE_WINDOWS_DEPS})
  set(TOLVANE_WINDOWS_DEPS "$ENV{TOLVANE_WINDOWS_DEPS}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(TOLVANE_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/tolvane/windows-i686")
else()
  set(TOLVANE_WINDOWS_DEPS "$ENV{HOME}/.cache/tolvane/windows-i686")
endif()
set(TOLVANE_WINDOWS_DEPS "${TOLVANE_WINDOWS_DEPS}" CACHE PATH "Dependencies built for Windows")

set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANE_MINGW_HOST} ${TOLVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost's headers are the build machine's (a link in the cache folder), its two compiled parts
# static libraries of plain names.
set(BOOST_ROOT ${TOLVANE_WINDOWS_DEPS} CACHE PATH "")
set(Boost_NO_BOOST_CMAKE ON CACHE BOOL "")
set(Boost_USE_STATIC_LIBS ON CACHE BOOL "")

# Every program runs under Wine through this wrapper, at build time (test discovery) as under
# CTest: it keeps a crash from passing and Wine's messages out of the output.
get_filename_component(_tolvane_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_tolvane_source_dir}/scripts/wine-run.sh")
