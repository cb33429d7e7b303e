/// @file
/// Export marker of libkorvil.so: its C functions and its state are its interface.
#pragma once

/// Marks what the trace facility exports.
#define KORVIL_API __attribute__((visibility("default")))
