// Export marker of the brunsel shared library: its classes are its interface.
#pragma once

#define BRUNSEL_API __attribute__((visibility("default")))
