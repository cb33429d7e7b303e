/// @file
/// Export marker of the halvek shared library: its classes are its interface.
#pragma once

/// Marks what the utility library exports.
#define HALVEK_API __attribute__((visibility("default")))
