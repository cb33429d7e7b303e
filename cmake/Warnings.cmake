# Warnings every target of ours builds with; kept PRIVATE so consumers are not affected.
add_library(tolvane_warnings INTERFACE)
target_compile_options(tolvane_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wformat=2 -Wundef
  $<$<BOOL:${TOLVANE_WERROR}>:-Werror>)
