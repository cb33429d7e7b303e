// The facility's catalogue: one read-only block of NUL-separated texts in the section ".btc" of
// libkorvil.so, between a start and an end marker, for readers that scan the module file. The
// facility's own static records point into it for their texts and source paths; nothing reads
// the block as a whole at run time.
#pragma once

#define KORVIL_CATALOGUE_TEXT(field, text) char field[sizeof(text)];

// The texts in the order they lie in the section; every field is exactly its text and its NUL.
#define KORVIL_CATALOGUE_TEXTS(X)                                            \
  X(startMarker, "@$<KORVIL:000102030405060708090A0B0C0D0E0F>$@")            \
  X(pathKorvil, "diag_sw/korvil/src/korvil_trace.cpp")                       \
  X(pathKorvilLib, "diag_sw/korvil_lib/source/main/korvil_exit.cpp")         \
  X(pathKorvilCmd, "diag_sw/korvil/src/korvil_cmd.cpp")                      \
  X(pathKorvilMem, "diag_sw/korvil/src/korvil_mem.cpp")                      \
  X(pathKorvilTime, "diag_sw/korvil/src/korvil_time.cpp")                    \
  X(pathOsMem, "diag_sw/korvil/src/os_mem.cpp")                              \
  X(versionBanner, "Korvil V05.11  2019/08/13 09:00")                        \
  X(textExit, ">>> Exit")                                                    \
  X(textThreadTerminating, ">>> Thread terminating")                         \
  X(textThreadTerminated, "... Thread terminated")                           \
  X(textExitWithoutTermination, "### Exit without thread termination = %Xh") \
  X(textSetTerminateFlag, "Set terminate flag")                              \
  X(textExitDone, "... Exit")                                                \
  X(endMarker, "@$</KORVIL>$@")

struct KorvilCatalogue {
  KORVIL_CATALOGUE_TEXTS(KORVIL_CATALOGUE_TEXT)
};

__attribute__((section(".btc"))) extern const KorvilCatalogue korvil_catalogue;
