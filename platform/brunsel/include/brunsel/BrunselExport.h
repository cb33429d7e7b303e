/// @file
/// Export marker of the brunsel shared library: its classes are its interface.
#pragma once

/// Marks what the shared-memory library exports.
#define BRUNSEL_API __attribute__((visibility("default")))
