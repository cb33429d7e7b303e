# TOLVANE_SANITIZE: the sanitizers every target of the build is compiled and linked with.
#   address    AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first report
#   thread     ThreadSanitizer
#   fuzzer     (clang) AddressSanitizer and UndefinedBehaviorSanitizer with libFuzzer's coverage
#              instrumentation in every library, so that a fuzz target sees the paths it takes
#              through them; the libraries leave the sanitizer runtime to the executable
#   (empty)    none
set(TOLVANE_SANITIZE "" CACHE STRING "Sanitizers to build with: address (with undefined behaviour), thread, fuzzer, or empty")
set_property(CACHE TOLVANE_SANITIZE PROPERTY STRINGS "" address thread fuzzer)

if(TOLVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TOLVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(TOLVANE_SANITIZE STREQUAL "fuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT TOLVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TOLVANE_SANITIZE is address, thread, fuzzer or empty, not '${TOLVANE_SANITIZE}'")
endif()
