/// @file
/// Export marker of libtolvane.so: the library's interface is its CVC/IVC classes, nothing else.
#pragma once

/// Marks what the controller library exports.
#define TOLVANE_API __attribute__((visibility("default")))
