#include "halvek/QelNonCopyable.h"

// Defined here so that the class's virtual table and type information live in this library.
CQelNonCopyable::~CQelNonCopyable() = default;
