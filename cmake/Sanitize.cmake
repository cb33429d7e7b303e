# TOLVANE_SANITIZE: the sanitizers every target of the build is compiled and linked with.
#   address    AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first report
#   thread     ThreadSanitizer
#   (empty)    none
set(TOLVANE_SANITIZE "" CACHE STRING "Sanitizers to build with: address (with undefined behaviour), thread, or empty")
set_property(CACHE TOLVANE_SANITIZE PROPERTY STRINGS "" address thread)

if(TOLVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TOLVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TOLVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TOLVANE_SANITIZE is address, thread or empty, not '${TOLVANE_SANITIZE}'")
endif()
