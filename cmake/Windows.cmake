# What the 32-bit Windows build adds (cmake/mingw-i686.cmake is its toolchain file):
# - every program and DLL in one folder, bin/, beside the runtime DLLs they need, so that the
#   system's loader finds them without a search path, as on a host's installation;
# - the runtime DLLs of the compiler (C++ library, unwinder, threads) and the XML parser's DLL
#   copied there. Every module uses the shared runtime: an exception that crosses from a module
#   with a static runtime into one with the shared runtime ends the process.
# - the system's headers in their lean form, and the Windows 7 set of calls.
enable_language(RC)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

set(TOLVANE_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "The compiler's runtime DLL ${dll} was not found")
  endif()
  list(APPEND TOLVANE_RUNTIME_DLLS "${found}")
endforeach()
get_target_property(_tolvane_xerces_implib XercesC::XercesC IMPORTED_LOCATION)
if(NOT _tolvane_xerces_implib)
  set(_tolvane_xerces_implib "${XercesC_LIBRARY}")
endif()
file(GLOB _tolvane_xerces_dll "${TOLVANE_WINDOWS_DEPS}/bin/libxerces-c*.dll")
if(NOT _tolvane_xerces_dll)
  message(FATAL_ERROR "The XML parser's DLL is not in ${TOLVANE_WINDOWS_DEPS}/bin: run scripts/bootstrap-windows.sh")
endif()
list(APPEND TOLVANE_RUNTIME_DLLS ${_tolvane_xerces_dll})
file(COPY ${TOLVANE_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
