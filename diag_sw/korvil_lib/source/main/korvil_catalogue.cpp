#include "korvil_catalogue.h"

#define KORVIL_CATALOGUE_VALUE(field, text) text,

// Char arrays have no padding between them, so the fields follow one another with exactly one
// NUL in between. Kept even when nothing refers to it.
__attribute__((section(".btc"), used)) extern const KorvilCatalogue korvil_catalogue = {
    KORVIL_CATALOGUE_TEXTS(KORVIL_CATALOGUE_VALUE)};

static_assert(alignof(KorvilCatalogue) == 1);
